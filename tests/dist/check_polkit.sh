#!/bin/sh
# The polkit files of the package: the action file against polkit's DTD (or at least well
# formed), and the rules file run by node with a stand-in for polkit and made-up subjects.
set -eu
DIST="$1"
policy="$DIST/polkit/org.vaultwyn.administer.policy"
rules="$DIST/polkit/50-vaultwyn.rules"
if [ -f /usr/share/polkit-1/policyconfig-1.dtd ]; then
  xmllint --noout --dtdvalid /usr/share/polkit-1/policyconfig-1.dtd "$policy"
else
  xmllint --noout "$policy"
fi
grep -q '<allow_active>auth_admin_keep</allow_active>' "$policy"
grep -q 'org.freedesktop.policykit.exec.path">/usr/lib/vaultwyn/VWServiceHelper<' "$policy"
node "$(dirname "$0")/polkit_rules.js" "$rules"
