// Usage: node scripts/node-requirements.cjs <node version> <path of npm>
//
// Checks a Node version against the "engines" field of each package the project names itself
// (Vite, Vitest, TypeScript...), as the lockfile records them, before npm installs anything.
// When one is not met, prints one line naming the versions needed and for which packages, and
// exits 1. Plain CommonJS, so that any Node old enough to fail the check can still run it.
'use strict';
const fs = require('fs');
const path = require('path');

const [have, npm] = process.argv.slice(2);
if (!have || !npm) throw new Error('usage: node-requirements.cjs <node version> <path of npm>');
// The range logic of npm's own semver, which ships with every npm.
const semver = require(require.resolve('semver', { paths: [path.dirname(fs.realpathSync(npm))] }));

const root = path.join(__dirname, '..');
const manifest = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
const lock = JSON.parse(fs.readFileSync(path.join(root, 'package-lock.json'), 'utf8'));
const version = semver.clean(have);
if (!version) throw new Error(`node --version answered ${JSON.stringify(have)}`);

const unmet = Object.keys({ ...manifest.dependencies, ...manifest.devDependencies })
  .map((name) => ({ name, entry: lock.packages[`node_modules/${name}`] }))
  .filter(({ entry }) => entry && entry.engines && entry.engines.node)
  .filter(({ entry }) => !semver.satisfies(version, entry.engines.node))
  .map(({ name, entry }) => ({
    label: `${name} ${entry.version} (${entry.engines.node})`,
    least: semver.minVersion(entry.engines.node),
  }));

if (unmet.length > 0) {
  const least = unmet.map((u) => u.least).reduce((a, b) => (semver.gt(a, b) ? a : b));
  console.error(
    `setup: Node ${version} is too old for ${unmet.map((u) => u.label).join(', ')}: ` +
      `install Node ${least.version} or later and run again`,
  );
  process.exit(1);
}
