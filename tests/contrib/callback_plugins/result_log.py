# -*- coding: utf-8 -*-
"""Writes each task's result for each host as one JSON line to $RESULT_LOG."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
name: result_log
type: aggregate
short_description: Each task result as a JSON line, for the tests
description:
  - Appends one JSON object per task and host to the file that RESULT_LOG names.
requirements:
  - enabled in callbacks_enabled
'''

import json
import os

from ansible.plugins.callback import CallbackBase


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'aggregate'
    CALLBACK_NAME = 'result_log'
    CALLBACK_NEEDS_ENABLED = True

    def _log(self, result, status):
        entry = dict(host=result._host.get_name(), task=result._task.get_name(),
                     status=status, result=result._result)
        with open(os.environ['RESULT_LOG'], 'a') as log:
            log.write(json.dumps(entry, default=str) + '\n')

    def v2_runner_on_ok(self, result):
        self._log(result, 'changed' if result._result.get('changed') else 'ok')

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._log(result, 'failed')

    def v2_runner_on_skipped(self, result):
        self._log(result, 'skipped')

    def v2_runner_on_unreachable(self, result):
        self._log(result, 'unreachable')
