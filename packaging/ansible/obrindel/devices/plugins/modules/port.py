# -*- coding: utf-8 -*-
# Copyright (c) 2026 the Obrindel authors
# SPDX-License-Identifier: MIT

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: port
short_description: Set or read the network ports of Obrindel devices
version_added: "0.2.0"
description:
  - Runs C(obrindelctl) on the managed host, which asks the devices over UDP.
  - With I(state=present), sets one port's mode and hardware checksum setting on every device
    listed, or every port a device file or record lists. Only a port that is not so already is
    sent a configuration (C(obrindelctl set --if-needed)), so the task reports C(changed) exactly
    when some device was sent a setting and took it, and a second run changes nothing.
  - With I(state=read), reads every port of the devices listed (C(obrindelctl ports)) and returns
    the plant's record, whose text a playbook can save with M(ansible.builtin.copy) and give back
    later as I(from), to restore the ports or to check them.
  - A device that fails (no answer, refused, no such port, ...) fails the task, and the message
    names each such device with its result; I(results) lists every device's result all the same.
  - Parameters that cannot be used (an unknown mode, a missing port, an address the rules refuse,
    a device file with a line that cannot be used) fail the task before anything is sent.
options:
  devices:
    description:
      - The devices, each an IPv4 address or a host name.
    type: list
    elements: str
    default: []
  from_file:
    description:
      - A device file or a record on the managed host (CSV or JSON Lines), as C(obrindelctl)
        reads with C(--from), such as the I(content) of I(state=read) saved to a file.
      - Its lines may give each device's port, mode and checksum setting; I(port), I(mode) and
        I(checksum) stand for those a line leaves empty.
    type: path
    aliases: [from]
  found:
    description:
      - Also every device that answers a search, broadcast on the local networks or sent to
        each of I(to).
    type: bool
    default: false
  to:
    description:
      - With I(found), search these addresses, host names or ranges (such as C(10.77.0.0/24))
        instead of broadcasting.
    type: list
    elements: str
  port:
    description:
      - The port to set, for instance C(eth1). Needed with I(state=present) unless I(from_file)
        gives one on every line.
    type: str
  mode:
    description:
      - The mode to set, by number or name. Needed with I(state=present) unless I(from_file)
        gives one on every line.
    type: str
    choices: ['0', '1', '2', service, data-channel, video-encoder, 业务接口, 数据通道接口, 视频编码器连接接口]
  checksum:
    description:
      - The hardware checksum setting to set, C(on) or C(off) (or a boolean).
      - Left out, each device keeps its own setting for the port.
    type: raw
  verify:
    description:
      - Read each port back after a configuration it took, and fail where it shows another
        setting than was sent.
    type: bool
    default: true
  timeout:
    description:
      - How long to wait for an answer to each try, such as C(300ms) or C(1.5s); a bare number
        counts in milliseconds.
    type: str
  retries:
    description:
      - How often to try again when no answer comes.
    type: int
  reply_port:
    description:
      - Receive the answers on these UDP ports, C(FIRST-LAST) or C(PORT), for a firewall that
        must let them in.
    type: str
  state:
    description:
      - C(present) sets the ports; C(read) only reads them and returns the record.
    type: str
    choices: [present, read]
    default: present
  format:
    description:
      - With I(state=read), the form of I(content), C(json) (JSON Lines) or C(csv).
    type: str
    choices: [json, csv]
    default: json
  obrindelctl:
    description:
      - The path of C(obrindelctl) on the managed host; found on C(PATH) when left out.
    type: path
notes:
  - Check mode reads the ports, as C(obrindelctl check) does, sends no configuration, and reports
    as changed the ports that would be set; I(results) lists every device line, those that would
    be set and those already as asked, each with the mode and checksum setting it shows now.
  - Diff mode shows, for each port set (or that would be), its mode and checksum setting before
    and after. Outside check mode it costs a query per device before the configurations.
  - The devices answer from UDP port 7101 to a port of the managed host, which its firewall must
    let in (see I(reply_port)).
requirements:
  - obrindelctl on the managed host
author:
  - the Obrindel authors
'''

EXAMPLES = r'''
- name: eth1 of the hall's encoders in the data channel mode, checksum off
  obrindel.devices.port:
    devices: [10.0.0.7, 10.0.0.8, plc-3]
    port: eth1
    mode: data-channel
    checksum: off

- name: Every device that answers a search of the cell, eth0 to the video encoder mode
  obrindel.devices.port:
    found: true
    to: [10.77.0.0/24]
    port: eth0
    mode: video-encoder
    timeout: 500ms
    retries: 3

- name: The plant's settings from a file on the managed host
  obrindel.devices.port:
    from: /srv/plant/plant.csv

- name: Record every port of the cell
  obrindel.devices.port:
    state: read
    found: true
    to: [10.77.0.0/24]
  register: cell

- name: Keep the record, to restore or check the ports from later
  ansible.builtin.copy:
    content: "{{ cell.content }}"
    dest: /srv/plant/cell.jsonl

- name: Put back every port as recorded
  obrindel.devices.port:
    from: /srv/plant/cell.jsonl
'''

RETURN = r'''
results:
  description:
    - One object per device line, as C(obrindelctl --json) writes it.
    - With I(state=present), C(set)'s results (device, address, port, mode, checksum,
      checksumFrom, result, step, message, tries, elapsedMs, readMode, readChecksum, code,
      changed).
    - In check mode, one line per device line as C(check)'s are (device, address, port, mode,
      checksum, result, message, foundMode, foundChecksum), for every device, also those
      already as asked. C(result) is C(ok) (message C(already set)) where the port is so already,
      C(mismatch) (message C(would be set)) where a set would change it, else the device's
      failure (no-answer, no-port, ...).
    - With I(state=read) and I(format=json), C(ports)'s objects (device, address, result,
      message, tries, elapsedMs, ports); with I(format=csv), each CSV row as a mapping of its
      header's names.
  returned: always, where obrindelctl ran
  type: list
  elements: dict
  sample:
    - device: 10.0.0.7
      address: 10.0.0.7
      port: eth1
      mode: 1
      checksum: false
      checksumFrom: given
      result: ok
      step: verify
      message: ""
      tries: 3
      elapsedMs: 12
      readMode: 1
      readChecksum: false
      code: null
      changed: true
failed_devices:
  description: The lines whose result is not ok, each as in I(results).
  returned: always, where obrindelctl ran
  type: list
  elements: dict
content:
  description:
    - With I(state=read), the record as C(obrindelctl ports) wrote it (JSON Lines or CSV), which
      I(from_file), C(obrindelctl set --from) and C(obrindelctl check --from) take back.
  returned: with state=read
  type: str
record:
  description: With I(state=read), the same as I(results).
  returned: with state=read
  type: list
  elements: dict
command:
  description: The command line that was run.
  returned: always, where obrindelctl ran
  type: list
  elements: str
stderr:
  description: What obrindelctl reported on standard error.
  returned: always, where obrindelctl ran
  type: str
'''

import json
import re

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_text

MODE_NAMES = {0: 'service', 1: 'data-channel', 2: 'video-encoder'}
CHINESE_MODE_NAMES = {0: u'业务接口', 1: u'数据通道接口', 2: u'视频编码器连接接口'}
CHECKSUM_WORDS = {'on': 'on', 'off': 'off', 'true': 'on', 'false': 'off', 'yes': 'on', 'no': 'off'}


def checksum_word(module, value):
    if value is None:
        return None
    if isinstance(value, bool):
        return 'on' if value else 'off'
    word = CHECKSUM_WORDS.get(to_text(value).strip().lower())
    if word is None:
        module.fail_json(msg='checksum must be on or off (or a boolean), not %r; nothing sent' % (value,))
    return word


def source_arguments(params):
    """The options that name the devices; the devices themselves come last, after --."""
    arguments = []
    if params['from_file']:
        arguments += ['--from', params['from_file']]
    if params['found']:
        arguments.append('--found')
        for target in params['to'] or []:
            arguments += ['--to', target]
    return arguments


def request_arguments(params):
    arguments = []
    if params['timeout'] is not None:
        arguments += ['--timeout', params['timeout']]
    if params['retries'] is not None:
        arguments += ['--retries', str(params['retries'])]
    if params['reply_port'] is not None:
        arguments += ['--reply-port', params['reply_port']]
    return arguments


def setting_arguments(params, checksum):
    arguments = []
    if params['port'] is not None:
        arguments += ['--port', params['port']]
    if params['mode'] is not None:
        arguments += ['--mode', params['mode']]
    if checksum is not None:
        arguments += ['--checksum', checksum]
    return arguments


def setting_text(mode, checksum):
    if mode is None:
        text = 'mode unknown'
    else:
        name = MODE_NAMES.get(mode)
        text = 'mode %s (%s)' % (mode, name) if name else 'mode %s' % mode
    if checksum is None:
        return text + ', no checksum setting\n'
    return text + ', checksum %s\n' % ('on' if checksum else 'off')


class Run(object):
    """One obrindelctl run: its lines read, and its exit status judged as obrindelctl defines it."""

    def __init__(self, module, command):
        self.module = module
        self.command = command
        self.status, self.stdout, self.stderr = module.run_command(command, encoding='utf-8', errors='replace')
        if self.status == 2:
            self.fail('obrindelctl refused the parameters, and sent nothing: %s' % self.reports())
        if self.status not in (0, 1):
            self.fail('obrindelctl ended with exit status %d: %s' % (self.status, self.reports()))

    def reports(self):
        lines = [line for line in self.stderr.splitlines() if line.strip()]
        return ' '.join(lines) if lines else '(it reported nothing)'

    def lines(self):
        results = []
        for number, line in enumerate(self.stdout.splitlines(), 1):
            if not line.strip():
                continue
            try:
                result = json.loads(line)
            except ValueError:
                self.fail('line %d of obrindelctl\'s output is no JSON: %r' % (number, line[:200]))
            if not isinstance(result, dict):
                self.fail('line %d of obrindelctl\'s output is no JSON object' % number)
            results.append(result)
        return results

    def fail(self, msg, **returned):
        returned.update(command=self.command, stderr=self.stderr)
        self.module.fail_json(msg=msg, **returned)


def failure_message(failed, what):
    named = ['%s%s: %s%s' % (line.get('device'), ' ' + line['port'] if line.get('port') else '',
                             line.get('result'), ' (%s)' % line['message'] if line.get('message') else '')
             for line in failed]
    return '%d of the devices\' lines %s: %s' % (len(failed), what, '; '.join(named))


def read_record(module, ctl):
    params = module.params
    command = [ctl, 'ports'] + source_arguments(params) + request_arguments(params)
    command += ['--' + params['format'], '--'] + params['devices']
    run = Run(module, command)
    if params['format'] == 'json':
        record = run.lines()
    else:
        import csv
        record = list(csv.DictReader(run.stdout.splitlines()))
    failed = [line for line in record if line.get('result') != 'ok']
    returned = dict(changed=False, results=record, record=record, content=run.stdout,
                    failed_devices=failed, command=command, stderr=run.stderr)
    if run.status != 0:
        unique = {}
        for line in failed:
            unique.setdefault(line.get('device'), line)
        run.fail(failure_message(list(unique.values()), 'could not be read'), **returned)
    module.exit_json(**returned)


def check_ports(module, ctl, checksum):
    """What a set would change, as obrindelctl check finds it: nothing is sent but queries."""
    params = module.params
    command = [ctl, 'check'] + source_arguments(params) + setting_arguments(params, checksum)
    command += request_arguments(params) + ['--json', '--'] + params['devices']
    run = Run(module, command)
    return run, command, run.lines()


# The marks obrindelctl's --dry-run writes where a request's bytes hold what is known only then.
DRY_RUN_MARKS = re.compile(r'<[a-z ]+>')


def planned_lines(module, ctl, checksum):
    """Each device line a set would send, as obrindelctl reads the devices and the device file
    (--dry-run: nothing is sent): (device, port, mode, checksum or None where the device keeps
    its own). The devices of a search are not among them: no search is made."""
    params = module.params
    if not params['devices'] and not params['from_file']:
        return [], []
    sources = ['--from', params['from_file']] if params['from_file'] else []
    command = [ctl, 'set', '--dry-run'] + sources + setting_arguments(params, checksum)
    command += ['--json', '--'] + params['devices']
    run = Run(module, command)
    planned = []
    for line in run.lines():
        if line.get('step') != 'configure':
            continue
        try:
            sent = json.loads(DRY_RUN_MARKS.sub('null', line.get('bytes', '')))
            settings = sent['netIfConfig']
        except (ValueError, KeyError, TypeError):
            run.fail('obrindelctl --dry-run wrote a configuration that cannot be read: %r' % line)
        for setting in settings:
            planned.append((line.get('device'), setting.get('name'), setting.get('mode'),
                            setting.get('hardwareChecksum')))
    return planned, command


def mode_number(mode):
    """A mode given by number or by name, as its number."""
    for number, name in MODE_NAMES.items():
        if mode in (str(number), name, CHINESE_MODE_NAMES[number]):
            return number
    return None


def compare_ports(module, ctl, checksum):
    """Every device line as a set would take it, each with what its device shows now: read with
    obrindelctl ports, and compared here. A line is "ok" where the port is as asked already,
    "mismatch" where a set would change it, else the device's own failure."""
    params = module.params
    planned, planned_command = planned_lines(module, ctl, checksum)
    command = [ctl, 'ports'] + source_arguments(params) + request_arguments(params)
    command += ['--json', '--'] + params['devices']
    run = Run(module, command)
    read = {}
    for answer in run.lines():
        read.setdefault(answer.get('device'), answer)
    wanted_checksum = None if checksum is None else checksum == 'on'
    known = set(device for device, _, _, _ in planned)
    for device in read:
        if device not in known and params['port'] and params['mode']:
            planned.append((device, params['port'], mode_number(params['mode']), wanted_checksum))
    lines = []
    seen = set()
    for device, port, mode, wants in planned:
        if (device, port) in seen:
            continue
        seen.add((device, port))
        answer = read.get(device, {})
        line = dict(device=device, address=answer.get('address', device), port=port, mode=mode,
                    checksum=wants, result=answer.get('result', 'no-answer'), message=answer.get('message', ''),
                    foundMode=None, foundChecksum=None)
        if line['result'] == 'ok':
            shown = [entry for entry in answer.get('ports') or [] if entry.get('name') == port]
            if not shown:
                line.update(result='no-port', message='the device lists no port %s' % port)
            else:
                line.update(foundMode=shown[0].get('mode'), foundChecksum=shown[0].get('checksum'))
                if line['foundMode'] != mode or (wants is not None and line['foundChecksum'] != wants):
                    line.update(result='mismatch', message='would be set')
                else:
                    line['message'] = 'already set'
        lines.append(line)
    commands = [planned_command, command] if planned_command else [command]
    return run, commands, lines


def port_diffs(before_lines, after_lines):
    before = {}
    for line in before_lines:
        if line.get('result') == 'mismatch':
            before[(line.get('device'), line.get('port'))] = line
    diffs = []
    for line in after_lines:
        key = (line.get('device'), line.get('port'))
        found = before.get(key)
        header = '%s %s' % key
        diffs.append(dict(
            before_header=header, after_header=header,
            before=setting_text(found.get('foundMode'), found.get('foundChecksum')) if found else 'unknown\n',
            after=setting_text(line.get('mode'), line.get('checksum'))))
    return diffs


def set_ports(module, ctl):
    params = module.params
    checksum = checksum_word(module, params['checksum'])
    if not params['from_file'] and (not params['port'] or not params['mode']):
        module.fail_json(msg='port and mode are needed, unless from gives a device file; nothing sent')

    if module.check_mode:
        run, commands, lines = compare_ports(module, ctl, checksum)
        differing = [line for line in lines if line.get('result') == 'mismatch']
        failed = [line for line in lines if line.get('result') not in ('ok', 'mismatch')]
        returned = dict(changed=bool(differing), results=lines, failed_devices=failed,
                        command=commands[-1], stderr=run.stderr)
        if module._diff:
            # check gives the setting asked as the line's own mode and checksum, and no checksum
            # where none was asked: the device keeps its own.
            wanted = [dict(line, checksum=line.get('foundChecksum') if line.get('checksum') is None
                           else line.get('checksum')) for line in differing]
            returned['diff'] = port_diffs(differing, wanted)
        if failed:
            run.fail(failure_message(failed, 'could not be checked'), **returned)
        module.exit_json(**returned)

    before = []
    if module._diff:
        before = check_ports(module, ctl, checksum)[2]
    command = [ctl, 'set'] + source_arguments(params) + setting_arguments(params, checksum)
    if params['verify']:
        command.append('--verify')
    command += ['--if-needed'] + request_arguments(params) + ['--json', '--'] + params['devices']
    run = Run(module, command)
    results = run.lines()
    changed_lines = [line for line in results if line.get('changed') is True]
    failed = [line for line in results if line.get('result') != 'ok']
    returned = dict(changed=bool(changed_lines), results=results, failed_devices=failed,
                    command=command, stderr=run.stderr)
    if module._diff:
        returned['diff'] = port_diffs(before, changed_lines)
    if run.status != 0 or failed:
        run.fail(failure_message(failed, 'failed'), **returned)
    module.exit_json(**returned)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            devices=dict(type='list', elements='str', default=[]),
            from_file=dict(type='path', aliases=['from']),
            found=dict(type='bool', default=False),
            to=dict(type='list', elements='str'),
            port=dict(type='str'),
            mode=dict(type='str', choices=['0', '1', '2', 'service', 'data-channel', 'video-encoder',
                                           u'业务接口', u'数据通道接口', u'视频编码器连接接口']),
            checksum=dict(type='raw'),
            verify=dict(type='bool', default=True),
            timeout=dict(type='str'),
            retries=dict(type='int'),
            reply_port=dict(type='str'),
            state=dict(type='str', choices=['present', 'read'], default='present'),
            format=dict(type='str', choices=['json', 'csv'], default='json'),
            obrindelctl=dict(type='path'),
        ),
        supports_check_mode=True,
    )
    params = module.params
    if not (params['devices'] or params['from_file'] or params['found']):
        module.fail_json(msg='no device given: list devices, give from, or found; nothing sent')
    if params['to'] and not params['found']:
        module.fail_json(msg='to is the search of found: give found: true with it; nothing sent')
    ctl = params['obrindelctl'] or module.get_bin_path('obrindelctl', required=True)

    if params['state'] == 'read':
        read_record(module, ctl)
    else:
        set_ports(module, ctl)


if __name__ == '__main__':
    main()
