// Import rules of the TypeScript tree, checked by ./test: `npx depcruise ui e2e bench`.
// Type-only imports count: a cycle through types still ties two modules together.
/** @type {import('dependency-cruiser').IConfiguration} */
module.exports = {
  forbidden: [
    {
      name: 'no-cycle',
      comment: 'Modules import each other in one direction only.',
      severity: 'error',
      from: {},
      to: { circular: true },
    },
    {
      name: 'main-on-top',
      comment:
        'ui/src/main composes the other folders of the interface; none of them imports it back, ' +
        'so no two folders import each other either.',
      severity: 'error',
      from: {
        path: '^ui/src/',
        pathNot: ['^ui/src/main/', '^ui/src/index\\.tsx$', '^ui/src/testing/', '\\.test\\.tsx?$'],
      },
      to: { path: '^ui/src/main/' },
    },
    {
      name: 'session-stands-alone',
      comment: 'The session model is pure: it imports nothing outside ui/src/session.',
      severity: 'error',
      from: { path: '^ui/src/session/', pathNot: '\\.test\\.ts$' },
      to: { pathNot: '^ui/src/session/' },
    },
    {
      name: 'session-tests-stand-alone',
      comment: 'Its tests take the test tools and the session model alone.',
      severity: 'error',
      from: { path: '^ui/src/session/.*\\.test\\.ts$' },
      to: { pathNot: ['^ui/src/session/', '^node_modules/'] },
    },
    {
      name: 'no-build-code-in-the-page',
      comment: 'Build-time code runs in Node beside the build; the page never imports it.',
      severity: 'error',
      from: { path: '^ui/src/', pathNot: '\\.test\\.tsx?$' },
      to: { path: '^ui/build/' },
    },
    {
      name: 'unit-tests-stand-alone',
      comment:
        'The interface and its unit tests import nothing of the end-to-end suites or benchmarks.',
      severity: 'error',
      from: { path: '^ui/' },
      to: { path: '^(e2e|bench)/' },
    },
    {
      name: 'no-test-helpers-in-the-page',
      comment: 'Only tests import the test helpers.',
      severity: 'error',
      from: { path: '^ui/src/', pathNot: ['\\.test\\.tsx?$', '^ui/src/testing/'] },
      to: { path: '^ui/src/testing/' },
    },
  ],
  options: {
    doNotFollow: { path: 'node_modules' },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: 'tsconfig.json' },
  },
};
