# Writes every task's whole result, the diff included, as a JSON line to $TASK_RECORD, for the
# tests to read what the module returned beside what the default output shows.
from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os

from ansible.plugins.callback import CallbackBase

DOCUMENTATION = '''
name: task_record
type: aggregate
short_description: each task's result as a JSON line in the file $TASK_RECORD
description: For the tests of the collection.
'''


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'aggregate'
    CALLBACK_NAME = 'task_record'
    CALLBACK_NEEDS_ENABLED = True

    def record(self, result, failed):
        with open(os.environ['TASK_RECORD'], 'a') as record:
            record.write(json.dumps(dict(task=result._task.get_name(), failed=failed, result=result._result)) + '\n')

    def v2_runner_on_ok(self, result):
        self.record(result, False)

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self.record(result, True)
