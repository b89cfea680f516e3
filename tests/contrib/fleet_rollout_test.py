"""The rollout playbook and its module, run by ansible-playbook against local hosts.

Each host has its own copy of the built program (so its own settings file beside it), its own
update history and its own printer simulator capture, set through host variables. The test runs
under umockdev-run, so that the program finds no USB printer or port of the machine's own.
"""

import hashlib
import json
import os
import shutil
import subprocess
import tempfile
import unittest

PROGRAM = os.environ['UPDATE_PROGRAM']
SIMULATOR = os.environ['WINIO_SIM']
COLLECTION_SOURCE = os.environ['COLLECTION_SOURCE']
LSAN_SUPPRESSIONS = os.environ['LSAN_SUPPRESSIONS']
HERE = os.path.dirname(os.path.abspath(__file__))
PLAYBOOK = 'brevix.kelnor.rollout'
MODULE = 'brevix.kelnor.firmware_update'
SEND_TASK = 'Send the image to the printer'
# Far beyond what a run takes, so that a hung run fails the test instead of stalling it.
RUN_LIMIT = 600

# S-records whose line 2 has a wrong checksum.
DAMAGED_RECORDS = b'S00600004844521B\nS207010000010203F2\nS804000000FB\n'

collections_path = None


def s_record(address, data):
    """An S1 record of `data` at `address`, with its count and checksum."""
    body = bytes([len(data) + 3, address >> 8, address & 0xFF]) + data
    return b'S1' + body.hex().upper().encode() + b'%02X\n' % (~sum(body) & 0xFF)


def firmware_image():
    """Clean S-records: a header, 64 KiB of data that differ with their address, an end."""
    lines = [b'S00600004844521B\n']
    for address in range(0, 0x10000, 32):
        lines.append(s_record(address, bytes((address + i * 7) & 0xFF for i in range(32))))
    lines.append(b'S9030000FC\n')
    return b''.join(lines)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def environment(**changes):
    env = dict(os.environ)
    # umockdev's preload comes before the sanitizer runtimes of a sanitizer build.
    env['ASAN_OPTIONS'] = ':'.join(filter(None, [env.get('ASAN_OPTIONS'),
                                                 'verify_asan_link_order=0']))
    env['LSAN_OPTIONS'] = ':'.join(filter(None, [env.get('LSAN_OPTIONS'),
                                                 'suppressions=' + LSAN_SUPPRESSIONS]))
    env['TSAN_OPTIONS'] = ':'.join(filter(None, [env.get('TSAN_OPTIONS'),
                                                 'ignore_noninstrumented_modules=1']))
    env.update(ANSIBLE_COLLECTIONS_PATH=collections_path, ANSIBLE_NOCOLOR='1')
    env.update(changes)
    return env


def run(command, cwd, **changes):
    return subprocess.run(command, cwd=cwd, env=environment(**changes), capture_output=True,
                          text=True, timeout=RUN_LIMIT, check=False)


def setUpModule():
    global collections_path
    if 'libumockdev-preload' not in os.environ.get('LD_PRELOAD', '') or \
            not os.environ.get('UMOCKDEV_DIR'):
        raise RuntimeError('not running under umockdev-run: the test would reach real devices')
    collections_path = tempfile.mkdtemp(prefix='collections-')
    installed = run(['ansible-galaxy', 'collection', 'install', COLLECTION_SOURCE, '-p',
                     collections_path], cwd=collections_path)
    if installed.returncode != 0:
        raise RuntimeError('the collection did not install:\n' + installed.stdout
                           + installed.stderr)


def tearDownModule():
    shutil.rmtree(collections_path)


class Host:
    """A local host: a copy of the program and the simulator, its history and captures."""

    def __init__(self, root, name):
        self.name = name
        self.folder = os.path.join(root, name)
        os.makedirs(self.folder)
        self.program = os.path.join(self.folder, 'update')
        shutil.copy(PROGRAM, self.program)
        shutil.copy(SIMULATOR, os.path.join(self.folder, 'winio.dll'))
        self.staged = os.path.join(self.folder, 'staged')
        self.history = os.path.join(self.folder, 'state', 'kelnor-firmware-update', 'history.log')
        self.capture = os.path.join(self.folder, 'capture.bin')
        self.extra = {}

    def forget_capture(self):
        """Before a run: what the printer receives then is all the capture will hold."""
        for path in (self.capture, self.capture + '.1'):
            if os.path.exists(path):
                os.remove(path)

    def variables(self):
        # One capture file for the host's life: the simulator names it in the target, which
        # the history keeps.
        variables = dict(
            ansible_connection='local',
            ansible_python_interpreter='{{ ansible_playbook_python }}',
            kelnor_executable=self.program,
            firmware_dest_dir=self.staged,
            kelnor_environment=dict(
                XDG_STATE_HOME=os.path.join(self.folder, 'state'),
                WINIO_SIM_CAPTURE=self.capture))
        variables.update(self.extra)
        return variables

    def received(self):
        """What the printer received in the last run; nothing when no program sent to it."""
        if not os.path.exists(self.capture):
            return b''
        with open(self.capture, 'rb') as capture:
            return capture.read()

    def history_lines(self):
        if not os.path.exists(self.history):
            return []
        with open(self.history) as history:
            return history.read().splitlines()


class PlaybookRun:
    """What one ansible-playbook run did, task by task and host by host."""

    def __init__(self, completed, log):
        self.returncode = completed.returncode
        self.output = completed.stdout + completed.stderr
        self.entries = []
        if os.path.exists(log):
            with open(log) as lines:
                self.entries = [json.loads(line) for line in lines]

    def of(self, host, task=SEND_TASK):
        """The entry of the host's task; None when it did not run there."""
        found = [entry for entry in self.entries
                 if entry['host'] == host.name and entry['task'] == task]
        return found[-1] if found else None

    def touched(self, host):
        return any(entry['host'] == host.name for entry in self.entries)


class Fleet:
    """Local hosts in an inventory, and the playbook run against them."""

    def __init__(self, root, names, image, **group_variables):
        self.root = root
        self.hosts = [Host(root, name) for name in names]
        self.image_path = os.path.join(root, 'k200.mot')
        with open(self.image_path, 'wb') as image_file:
            image_file.write(image)
        self.group_variables = dict(firmware_image=self.image_path, **group_variables)
        self.runs = 0

    def run(self, *arguments):
        inventory = os.path.join(self.root, 'inventory.json')
        with open(inventory, 'w') as out:
            json.dump({'printer_pcs': {
                'hosts': dict((host.name, host.variables()) for host in self.hosts),
                'vars': self.group_variables}}, out)
        self.runs += 1
        for host in self.hosts:
            host.forget_capture()
        log = os.path.join(self.root, 'results-%d.jsonl' % self.runs)
        command = ['ansible-playbook', '-i', inventory, PLAYBOOK]
        completed = run(command + list(arguments), cwd=self.root,
                        ANSIBLE_CALLBACK_PLUGINS=os.path.join(HERE, 'callback_plugins'),
                        ANSIBLE_CALLBACKS_ENABLED='result_log', RESULT_LOG=log,
                        ANSIBLE_LOCAL_TEMP=os.path.join(self.root, 'ansible-local'),
                        ANSIBLE_REMOTE_TEMP=os.path.join(self.root, 'ansible-remote'))
        return PlaybookRun(completed, log)


class RolloutTest(unittest.TestCase):

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix='fleet-')
        self.addCleanup(shutil.rmtree, self.root)
        self.image = firmware_image()

    def fleet(self, names=('pc1', 'pc2', 'pc3'), image=None, **group_variables):
        return Fleet(self.root, names, self.image if image is None else image,
                     **group_variables)

    def assertRunEnded(self, run, returncode):
        self.assertEqual(run.returncode, returncode, run.output)

    def assertSentNothing(self, host, history_lines):
        self.assertEqual(host.received(), b'', host.name)
        self.assertEqual(len(host.history_lines()), history_lines, host.name)

    def test_first_run_sends_each_image_whole_and_the_second_sends_nothing(self):
        fleet = self.fleet()
        first = fleet.run()
        self.assertRunEnded(first, 0)
        for host in fleet.hosts:
            sent = first.of(host)
            self.assertEqual(sent['status'], 'changed', sent)
            result = sent['result']
            self.assertEqual(result['bytes_sent'], len(self.image))
            self.assertEqual(result['percent'], 100)
            self.assertEqual(result['sha256'], sha256(self.image))
            self.assertEqual(result['port'], 'parallel')
            self.assertGreaterEqual(result['duration'], 0)
            self.assertGreater(result['bytes_per_second'], 0)
            self.assertEqual(host.received(), self.image, host.name)
            history = host.history_lines()
            self.assertEqual(len(history), 1)
            self.assertIn('result=sent', history[0])
            self.assertIn('target="%s"' % result['target'], history[0])

        second = fleet.run()
        self.assertRunEnded(second, 0)
        for host in fleet.hosts:
            kept = second.of(host)
            self.assertEqual(kept['status'], 'ok', kept)
            self.assertEqual(kept['result']['bytes_sent'], 0)
            self.assertIn('The history shows this image sent whole', kept['result']['msg'])
            self.assertSentNothing(host, 1)

    def test_check_mode_sends_nothing(self):
        fleet = self.fleet(names=('pc1', 'pc2'))
        cases = [
            # Before the image is copied: it would be copied and sent.
            ('fresh', [], 0, 'changed'),
            # After a real run, with the printers already updated.
            ('updated', [], 1, 'ok'),
            ('forced', ['-e', 'firmware_force=true'], 1, 'changed'),
        ]
        for run_name, arguments, history_lines, status in cases:
            if run_name == 'updated':
                self.assertRunEnded(fleet.run(), 0)
            check = fleet.run('--check', *arguments)
            self.assertRunEnded(check, 0)
            for host in fleet.hosts:
                entry = check.of(host)
                self.assertEqual(entry['status'], status, (run_name, entry))
                self.assertEqual(entry['result']['bytes_sent'], 0)
                self.assertSentNothing(host, history_lines)
            if run_name == 'fresh':
                self.assertFalse(any(os.path.exists(host.staged) for host in fleet.hosts))

    def test_digest_that_differs_fails_before_any_byte_leaves(self):
        fleet = self.fleet(firmware_sha256=sha256(b'another image'))
        refused = fleet.run()
        self.assertRunEnded(refused, 2)
        first = fleet.hosts[0]
        entry = refused.of(first)
        self.assertEqual(entry['status'], 'failed', entry)
        self.assertIn('has the SHA-256 %s, not %s' % (sha256(self.image), sha256(b'another image')),
                      entry['result']['msg'])
        self.assertEqual(entry['result']['bytes_sent'], 0)
        for host in fleet.hosts:
            self.assertSentNothing(host, 0)

    def test_damaged_records_fail_unless_send_damaged_is_given(self):
        fleet = self.fleet(names=('pc1',), image=DAMAGED_RECORDS)
        host = fleet.hosts[0]
        refused = fleet.run()
        self.assertRunEnded(refused, 2)
        entry = refused.of(host)
        self.assertEqual(entry['status'], 'failed', entry)
        self.assertEqual(entry['result']['rc'], 3)
        self.assertIn('S-records, damaged: line 2: checksum is F2', entry['result']['error'])
        self.assertIn('send_damaged sends it all the same', entry['result']['msg'])
        self.assertSentNothing(host, 0)

        sent = fleet.run('-e', 'firmware_send_damaged=true')
        self.assertRunEnded(sent, 0)
        self.assertEqual(sent.of(host)['status'], 'changed')
        self.assertEqual(host.received(), DAMAGED_RECORDS)

    # The task that fails on one host of a wave is the last its wave runs: the host beside it
    # sends nothing either, and the later wave is not touched.
    def test_a_failing_host_ends_the_rollout_with_its_wave(self):
        fleet = self.fleet(names=('pc1', 'pc2', 'pc3', 'pc4'))
        first, failing, beside, later = fleet.hosts
        failing.extra['firmware_image'] = os.path.join(self.root, 'missing.mot')
        rollout = fleet.run('-e', json.dumps({'rollout_waves': [1, 2, 1]}))
        self.assertRunEnded(rollout, 2)
        self.assertEqual(rollout.of(first)['status'], 'changed')
        self.assertEqual(first.received(), self.image)
        stop = 'Stop where the controller lacks the image'
        stopped = rollout.of(failing, stop)
        self.assertEqual(stopped['status'], 'failed')
        self.assertIn('missing.mot is not on the controller.', stopped['result']['msg'])
        self.assertEqual(rollout.of(beside, stop)['status'], 'ok')
        for host in (failing, beside):
            self.assertIsNone(rollout.of(host), host.name)
            self.assertSentNothing(host, 0)
        self.assertFalse(rollout.touched(later))
        self.assertSentNothing(later, 0)
        self.assertFalse(os.path.exists(later.staged))


class CollectionTest(unittest.TestCase):

    def test_module_documentation_passes_ansible_doc(self):
        shown = run(['ansible-doc', '--json', MODULE], cwd=collections_path)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertNotIn('WARNING', shown.stderr)
        documentation = json.loads(shown.stdout)[MODULE]
        self.assertEqual(set(documentation['doc']['options']),
                         {'src', 'port', 'device', 'sha256', 'send_damaged', 'force',
                          'executable'})
        self.assertLessEqual({'target', 'sha256', 'bytes_sent', 'duration', 'rc', 'error',
                              'percent'}, set(documentation['return']))

    # The other sanity tests install pinned Python packages from PyPI into virtual
    # environments, which this machine cannot reach; PowerShell is not here either.
    NEEDS_PYPI = ['ansible-doc', 'changelog', 'import', 'pep8', 'pylint', 'pslint',
                  'runtime-metadata', 'validate-modules', 'yamllint']

    @staticmethod
    def ansible_python_version():
        """The version of the Python that runs ansible-test: the others may not be here."""
        with open(shutil.which('ansible-test')) as script:
            interpreter = script.readline()[2:].split()[0]
        version = 'import sys; print("%d.%d" % sys.version_info[:2])'
        return subprocess.run([interpreter, '-c', version], capture_output=True, text=True,
                              check=True).stdout.strip()

    def test_collection_passes_the_sanity_tests_that_run_here(self):
        collection = os.path.join(collections_path, 'ansible_collections', 'brevix', 'kelnor')
        skipped = [argument for test in self.NEEDS_PYPI for argument in ('--skip-test', test)]
        sanity = run(['ansible-test', 'sanity', '--python', self.ansible_python_version()]
                     + skipped, cwd=collection)
        said = sanity.stdout + sanity.stderr
        self.assertEqual(sanity.returncode, 0, said)
        for test in ('compile', 'shebang', 'use-argspec-type-path', 'no-smart-quotes'):
            self.assertIn('Running sanity test "%s"' % test, said)


if __name__ == '__main__':
    unittest.main(verbosity=2)
