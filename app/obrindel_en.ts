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
</TS>
