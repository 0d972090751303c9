<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>Obrindel</name>
    <message>
        <source>设备硬件校验配置</source>
        <extracomment>The window&apos;s title: what the tool is for, setting the hardware checksum of devices&apos; ports.</extracomment>
        <translation>Device Hardware Checksum Configuration</translation>
    </message>
    <message>
        <source>设备ip列表</source>
        <extracomment>Caption of the field that holds the address (or host name) of the device to work on, and lists the devices a search found; screen readers name the field by it.</extracomment>
        <translation>Device</translation>
    </message>
    <message>
        <source>查找</source>
        <extracomment>Button: searches the attached networks for devices.</extracomment>
        <translation>Find</translation>
    </message>
    <message>
        <source>网口名称</source>
        <extracomment>Caption of the field that holds the name of one of the device&apos;s network ports (eth0, ...).</extracomment>
        <translation>Port</translation>
    </message>
    <message>
        <source>网口模式</source>
        <extracomment>Caption of the field that holds the port&apos;s mode, one of three (see the PortMode texts).</extracomment>
        <translation>Mode</translation>
    </message>
    <message>
        <source>硬件校验</source>
        <extracomment>Caption of the pair of choices that turn the port&apos;s hardware checksum on or off; screen readers describe both choices by it.</extracomment>
        <translation>Checksum</translation>
    </message>
    <message>
        <source>开启</source>
        <extracomment>The choice that turns the port&apos;s hardware checksum on.</extracomment>
        <translation>On</translation>
    </message>
    <message>
        <source>关闭</source>
        <extracomment>The choice that turns the port&apos;s hardware checksum off.</extracomment>
        <translation>Off</translation>
    </message>
    <message>
        <source>查询</source>
        <extracomment>Button: asks the device in the device field for its ports, with each port&apos;s mode and checksum.</extracomment>
        <translation>Query</translation>
    </message>
    <message>
        <source>配置</source>
        <extracomment>Button: sends the port&apos;s mode and checksum setting, as the window shows them, to the device.</extracomment>
        <translation>Configure</translation>
    </message>
</context>
<context>
    <name>PortMode</name>
    <message>
        <source>业务接口</source>
        <extracomment>Port mode 0, one of three the mode field lists: a port that carries the device&apos;s own traffic. Short: the field is narrow.</extracomment>
        <translation>Service</translation>
    </message>
    <message>
        <source>数据通道接口</source>
        <extracomment>Port mode 1, one of three the mode field lists: a port that carries a data channel.</extracomment>
        <translation>Data channel</translation>
    </message>
    <message>
        <source>视频编码器连接接口</source>
        <extracomment>Port mode 2, one of three the mode field lists: a port that a video encoder is connected to.</extracomment>
        <translation>Video encoder</translation>
    </message>
</context>
<context>
    <name>StatusLine</name>
    <message>
        <source>正在查找设备！</source>
        <extracomment>Status line, large, for the second a search for devices takes.</extracomment>
        <translation>Finding devices…</translation>
    </message>
    <message>
        <source>查找完成！</source>
        <extracomment>Status line, large, once a search for devices is over.</extracomment>
        <translation>Search finished</translation>
    </message>
    <message>
        <source>请选择设备ip！</source>
        <extracomment>Status line, large and red: Query (查询) or Configure (配置) was pressed with the device field empty.</extracomment>
        <translation>Choose a device</translation>
    </message>
    <message>
        <source>查询完成</source>
        <extracomment>Status line, large: a device answered Query (查询) with its ports, which the window now lists.</extracomment>
        <translation>Query finished</translation>
    </message>
    <message>
        <source>请选择网口！</source>
        <extracomment>Status line, large and red: Configure (配置) was pressed with the port field empty.</extracomment>
        <translation>Choose a port</translation>
    </message>
    <message>
        <source>设备地址无效！</source>
        <extracomment>Status line, large and red: the device field holds no IPv4 address or host name of one device.</extracomment>
        <translation>Invalid address</translation>
    </message>
    <message>
        <source>网口名称过长！</source>
        <extracomment>Status line, large and red: the typed port name is too long to be sent to a device.</extracomment>
        <translation>Port name too long</translation>
    </message>
    <message>
        <source>打开文件过多！</source>
        <extracomment>Status line, large and red: the program may open no more files (sockets), so the request to the device was not sent.</extracomment>
        <translation>Out of open files</translation>
    </message>
    <message>
        <source>配置成功</source>
        <extracomment>Status line, large: the device accepted the new mode and checksum setting.</extracomment>
        <translation>Configured</translation>
    </message>
    <message>
        <source>配置失败 : </source>
        <extracomment>Status line, smaller and red: the device refused the new setting. The device&apos;s own reason, in its own words, follows right after this text, so keep the separator at its end.</extracomment>
        <translation>Refused: </translation>
    </message>
</context>
</TS>
