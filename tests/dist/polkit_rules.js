// Runs a polkit rules file against made-up requests: what a member of the engine's group may do
// without a password, and that nobody else and nothing else is let through.
'use strict';
const fs = require('fs');
const vm = require('vm');

const rules = [];
const polkit = {
  Result: { YES: 'yes', NO: 'no', AUTH_ADMIN: 'auth_admin', AUTH_ADMIN_KEEP: 'auth_admin_keep',
            AUTH_SELF: 'auth_self', AUTH_SELF_KEEP: 'auth_self_keep', NOT_HANDLED: null },
  addRule(f) { rules.push(f); },
  addAdminRule() {},
  log() {},
  spawn() { throw new Error('the rules run no program'); },
};
vm.runInNewContext(fs.readFileSync(process.argv[2], 'utf8'), { polkit });

function answer(id, details, groups) {
  const action = { id, lookup: (k) => details[k] };
  const subject = { user: 'someone', groups, local: true, active: true, isInGroup: (g) => groups.includes(g) };
  for (const r of rules) {
    const a = r(action, subject);
    if (a !== null && a !== undefined) return a;
  }
  return null;
}

const units = 'org.freedesktop.systemd1.manage-units';
const cases = [
  // [what, action id, details, groups, expected]
  ['member starts', units, { unit: 'VWBMService.service', verb: 'start' }, ['vaultwyn'], 'yes'],
  ['member stops', units, { unit: 'VWBMService.service', verb: 'stop' }, ['users', 'vaultwyn'], 'yes'],
  ['member restarts', units, { unit: 'VWBMService.service', verb: 'restart' }, ['vaultwyn'], null],
  ['member starts another unit', units, { unit: 'ssh.service', verb: 'start' }, ['vaultwyn'], null],
  ['member enables', 'org.freedesktop.systemd1.manage-unit-files', { unit: 'VWBMService.service' }, ['vaultwyn'], null],
  ['member runs the helper', 'org.vaultwyn.administer', {}, ['vaultwyn'], null],
  ['non-member starts', units, { unit: 'VWBMService.service', verb: 'start' }, ['users'], null],
];
let failed = 0;
for (const [what, id, details, groups, expected] of cases) {
  const got = answer(id, details, groups);
  if (got !== expected) {
    console.error(`FAIL ${what}: ${got} instead of ${expected}`);
    failed++;
  }
}
if (rules.length === 0) {
  console.error('FAIL no rule added');
  failed++;
}
process.exit(failed ? 1 : 0);
