#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: firmware_update
short_description: Sends a firmware image to a KELNOR printer with kelnor-firmware-update
description:
  - Sends a firmware image, unchanged and byte for byte, to the printer on the managed machine's
    parallel port or USB, by running the installed C(kelnor-firmware-update) with C(--json). The
    module never reaches a device itself.
  - Before anything is sent, the tool's image check runs (C(--check)), the image's SHA-256 is
    compared with I(sha256) when given, and the tool names the printer a send would use
    (C(--list --json)).
  - "Idempotent: when the machine's update history shows that the last update of this same target
    sent this same image (the same SHA-256) whole, nothing is sent and the result is not changed,
    unless I(force) is given. The history is the tool's C(history.log) of the user the module runs
    as, in C($XDG_STATE_HOME/kelnor-firmware-update/), by default
    C(~/.local/state/kelnor-firmware-update/)."
  - "What the history cannot know: a printer flashed by other means (the window or the command line
    of another user, another PC, a service technician, the maker's own tool), a printer swapped for
    another one that the tool names the same way (the same port, or the same model on the same
    C(lpN)), a history removed or written by another user (with or without C(become)). Use
    I(force) for those printers. A history that cannot be read counts as empty: the image is sent."
  - In check mode the image check runs and the printer a send would use is found (its port is
    opened and let go at once); the result tells whether a send would happen, and nothing is sent.
    An image that is not on the machine yet (a copy that check mode did not make) is not checked;
    the decision then rests on I(sha256).
version_added: 1.0.0
author:
  - Brevix
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
options:
  src:
    description:
      - The firmware image on the managed machine (copy it there first).
    type: path
    required: true
  port:
    description:
      - The port, as C(--port) takes it. Without it, the kind of I(device), else the interface that
        the tool's settings file names (the one the window used last).
    type: str
    choices: [parallel, usb]
  device:
    description:
      - The device, as C(--device) takes it, C(/dev/parportN) or C(/dev/usb/lpN). Without it, the
        printer the window would take.
    type: str
  sha256:
    description:
      - The image's expected SHA-256, 64 hexadecimal digits. An image whose digest differs is
        refused before anything is sent, so that a copy damaged on its way is never sent.
    type: str
  send_damaged:
    description:
      - Sends S-records that fail the tool's check all the same (C(--send-damaged)).
    type: bool
    default: false
  force:
    description:
      - Sends even when the history shows this image already sent whole to this target.
    type: bool
    default: false
  executable:
    description:
      - The program to run, a name looked up on the PATH or a path.
    type: path
    default: kelnor-firmware-update
notes:
  - The user the module runs as needs access to the port (the group C(lp) on Debian) and keeps the
    history that the idempotence relies on, so run every update of a machine as the same user.
  - A send that fails after the printer took some of the image is reported changed as well as
    failed, since the printer may now hold an incomplete firmware; send the image again.
  - The tool ends a send whose printer takes nothing for 60 seconds. Ctrl+C on the controller does
    not stop a send under way on the managed machine.
attributes:
  check_mode:
    support: full
  diff_mode:
    support: none
  platform:
    platforms: posix
'''

EXAMPLES = r'''
- name: Send the image to the printer the tool finds
  brevix.kelnor.firmware_update:
    src: ~/.cache/kelnor-firmware/k200-v3.mot
    sha256: 306f62f852e239abe8d0f73772919f1c8ba80d2fe191f11edafc8fdce1675df4

- name: Send it to the second USB printer, even if it got this image before
  brevix.kelnor.firmware_update:
    src: ~/.cache/kelnor-firmware/k200-v3.mot
    device: /dev/usb/lp1
    force: true
'''

RETURN = r'''
target:
  description: The printer, as the tool names it in its report and in the history.
  returned: when the tool named it
  type: str
  sample: Parallel port /dev/parport0, I/O base 0x378
port:
  description: The port the send used or would use, C(parallel) or C(usb).
  returned: when the tool named it
  type: str
  sample: parallel
device:
  description: The device of that printer; null when the machine names none.
  returned: when the tool named it
  type: str
  sample: /dev/parport0
sha256:
  description: The SHA-256 of the image on the managed machine.
  returned: when the image could be read
  type: str
  sample: 306f62f852e239abe8d0f73772919f1c8ba80d2fe191f11edafc8fdce1675df4
bytes_sent:
  description: The bytes the printer took; 0 when nothing was sent.
  returned: always
  type: int
  sample: 156048
percent:
  description: How far the send got, in percent of the image.
  returned: always
  type: int
  sample: 100
duration:
  description: How long the send took, in seconds; 0 when nothing was sent.
  returned: always
  type: float
  sample: 2.118
bytes_per_second:
  description: The send's average rate; 0 when nothing was sent.
  returned: always
  type: int
  sample: 73677
rc:
  description:
    - The tool's exit code (2 bad usage, 3 the image, 4 no printer or no access, 5 the transfer
      failed, 6 stopped).
  returned: when the tool failed
  type: int
  sample: 5
error:
  description: The tool's own text of why it failed.
  returned: when the tool failed
  type: str
  sample: "Parallel port /dev/parport0, I/O base 0x378: Failed with error 110: ..."
'''

import hashlib
import json
import os
import pwd
import re

from ansible.module_utils.basic import AnsibleModule

EXIT_BAD_FILE = 3
HISTORY_FIELD = re.compile(rb'([a-z_0-9]+)=("(?:[^"\\]|\\.)*"|[^ ]*)')
HISTORY_ESCAPES = {b'n': b'\n', b'r': b'\r', b't': b'\t'}


def unquote(value):
    """A history field's value as text, its quotes and escapes undone."""
    if not value.startswith(b'"'):
        return value.decode('utf-8', 'replace')
    body = value[1:-1]
    text = bytearray()
    at = 0
    while at < len(body):
        if body[at:at + 1] == b'\\' and body[at + 1:at + 2] == b'x':
            text += bytes([int(body[at + 2:at + 4], 16)])
            at += 4
        elif body[at:at + 1] == b'\\':
            escaped = body[at + 1:at + 2]
            text += HISTORY_ESCAPES.get(escaped, escaped)
            at += 2
        else:
            text += body[at:at + 1]
            at += 1
    return text.decode('utf-8', 'replace')


def history_path():
    """Where the tool keeps its history, by the same rules as the tool."""
    state = os.environ.get('XDG_STATE_HOME', '')
    if not state.startswith('/'):
        home = os.environ.get('HOME', '')
        if not home.startswith('/'):
            home = pwd.getpwuid(os.getuid()).pw_dir
        state = home + '/.local/state'
    return state + '/kelnor-firmware-update/history.log'


def last_update_of(target, port, path):
    """The fields of the history's last line for this target on this port, or None."""
    last = None
    with open(path, 'rb') as history:
        for line in history:
            fields = dict((key.decode('ascii'), unquote(value))
                          for key, value in HISTORY_FIELD.findall(line.rstrip(b'\n')))
            if fields.get('target') == target and fields.get('port') == port:
                last = fields
    return last


def file_sha256(path):
    digest = hashlib.sha256()
    with open(path, 'rb') as image:
        for block in iter(lambda: image.read(1 << 20), b''):
            digest.update(block)
    return digest.hexdigest()


def json_objects(output):
    """The objects of a --json output, one a line; other lines are passed over."""
    objects = []
    for line in output.splitlines():
        try:
            value = json.loads(line)
        except ValueError:
            continue
        if isinstance(value, dict):
            objects.append(value)
    return objects


class FirmwareUpdate:
    """One image for one printer, through the tool's command line."""

    def __init__(self, module):
        self.module = module
        self.params = module.params
        self.result = dict(changed=False, bytes_sent=0, percent=0, duration=0.0,
                           bytes_per_second=0)
        self.program = self._program()

    def run(self):
        image_present = self._check_image()
        digest = self._digest(image_present)
        send = self._target()
        self.result.update(target=send.get('target'), port=send.get('port'),
                           device=send.get('device'))
        already = self._already_sent(send, digest)
        if already:
            self.result['msg'] = ('The history shows this image sent whole to %s at %s; nothing '
                                  'was sent (force sends it again).'
                                  % (send.get('target'), already.get('time')))
            return self.result
        if self.module.check_mode:
            return self._would_send(send, image_present)
        return self._send()

    def _program(self):
        executable = self.params['executable']
        if '/' in executable:
            if not os.access(executable, os.X_OK):
                self._fail('%s cannot be run.' % executable)
            return executable
        program = self.module.get_bin_path(executable)
        if not program:
            self._fail('%s is not installed (not found on the PATH).' % executable)
        return program

    def _choice(self):
        arguments = []
        for name in ('port', 'device'):
            if self.params[name]:
                arguments += ['--' + name, self.params[name]]
        return arguments

    def _fail(self, msg, **fields):
        self.result.update(fields)
        self.module.fail_json(msg=msg, **self.result)

    def _check_image(self):
        """The tool's image check; False when check mode finds the image not yet copied."""
        src = self.params['src']
        if self.module.check_mode and not os.path.lexists(src):
            self.module.warn('%s is not on the machine yet (check mode copies nothing); it was '
                             'not checked.' % src)
            return False
        rc, out, err = self.module.run_command([self.program, '--check', src])
        if rc == 0:
            return True
        damaged = rc == EXIT_BAD_FILE and bool(out.strip())
        if damaged and self.params['send_damaged']:
            # A send warns of it itself.
            if self.module.check_mode:
                self.module.warn('%s It would be sent all the same, as send_damaged asks.'
                                 % out.strip())
            return True
        text = (err or out).strip()
        if damaged:
            text += '\nNothing was sent; send_damaged sends it all the same.'
        self._fail(text, rc=rc, error=text)

    def _digest(self, image_present):
        expected = self.params['sha256']
        if expected is not None and not re.match(r'^[0-9a-fA-F]{64}$', expected):
            self._fail('sha256 takes 64 hexadecimal digits, not "%s".' % expected)
        expected = expected.lower() if expected else None
        if not image_present:
            return expected
        try:
            digest = file_sha256(self.params['src'])
        except (IOError, OSError) as error:
            self._fail('%s cannot be read: %s' % (self.params['src'], error))
        self.result['sha256'] = digest
        if expected and digest != expected:
            self._fail('%s has the SHA-256 %s, not %s: it was not sent.'
                       % (self.params['src'], digest, expected))
        return digest

    def _target(self):
        """Where a send would go, as the tool finds it."""
        rc, out, err = self.module.run_command([self.program, '--list', '--json'] + self._choice())
        objects = json_objects(out)
        if rc != 0 or not objects or not isinstance(objects[0].get('send'), dict):
            text = (err or out).strip() or 'the tool gave no list.'
            self._fail(text, rc=rc, error=text)
        return objects[0]['send']

    def _already_sent(self, send, digest):
        if self.params['force'] or digest is None:
            return None
        path = history_path()
        try:
            last = last_update_of(send.get('target'), send.get('port'), path)
        except (IOError, OSError, ValueError) as error:
            if os.path.lexists(path):
                self.module.warn('The update history cannot be read (%s): the image is sent.'
                                 % error)
            return None
        whole = (last is not None and last.get('result') == 'sent'
                 and last.get('sha256') == digest and last.get('sent') == last.get('size'))
        return last if whole else None

    def _would_send(self, send, image_present):
        if not send.get('canOpen'):
            self._fail('A send would fail: %s: %s.' % (send.get('target'), send.get('access')))
        self.result['changed'] = True
        what = 'send %s' % self.params['src'] if image_present else 'copy the image and send it'
        self.result['msg'] = 'Would %s to %s.' % (what, send.get('target'))
        return self.result

    def _send(self):
        arguments = [self.program, '--send', self.params['src'], '--json'] + self._choice()
        if self.params['send_damaged']:
            arguments.append('--send-damaged')
        rc, out, err = self.module.run_command(arguments)
        events = dict()
        for event in json_objects(out):
            name = event.get('event')
            if name == 'warning':
                self.module.warn(event.get('text', ''))
            events[name] = event
        start = events.get('start', {})
        progress = events.get('progress', {})
        self.result.update(bytes_sent=progress.get('sent', 0), percent=progress.get('percent', 0))
        if start:
            self.result.update(target=start.get('target'), port=start.get('port'),
                               device=start.get('device'))
        if rc != 0 or 'done' not in events:
            text = events.get('error', {}).get('text') or (err or out).strip()
            self.result['changed'] = self.result['bytes_sent'] > 0
            self._fail(text, rc=rc, error=text)
        done = events['done']
        self.result.update(changed=True, bytes_sent=done.get('sent', 0), percent=100,
                           duration=done.get('duration', 0.0),
                           bytes_per_second=done.get('bytesPerSecond', 0))
        if start.get('sha256') != self.result.get('sha256'):
            self._fail('The image changed between its check and its send: the printer got the '
                       'SHA-256 %s.' % start.get('sha256'), sha256=start.get('sha256'))
        self.result['msg'] = 'Sent %s to %s.' % (self.params['src'], self.result['target'])
        return self.result


def main():
    module = AnsibleModule(
        argument_spec=dict(
            src=dict(type='path', required=True),
            port=dict(type='str', choices=['parallel', 'usb']),
            device=dict(type='str'),
            sha256=dict(type='str'),
            send_damaged=dict(type='bool', default=False),
            force=dict(type='bool', default=False),
            executable=dict(type='path', default='kelnor-firmware-update'),
        ),
        supports_check_mode=True,
    )
    module.exit_json(**FirmwareUpdate(module).run())


if __name__ == '__main__':
    main()
