// Validates CycloneDX 1.5 JSON documents with the strict JSON validator of
// @cyclonedx/cyclonedx-library, against the official schema it ships.
//   node validate_cyclonedx.js MODULES FILE...
// MODULES: the node_modules folder where scripts/install-deps.sh installed
// the library and its validator (ajv). Exit status 1 when a document fails.
'use strict';
const fs = require('fs');
const path = require('path');

const CDX = require(path.join(process.argv[2], '@cyclonedx', 'cyclonedx-library'));

(async () => {
  // The format version as the library names it: "1.5".
  const validator = new CDX.Validation.JsonStrictValidator('1.5');
  let failed = 0;
  for (const file of process.argv.slice(3)) {
    const errors = await validator.validate(fs.readFileSync(file, 'utf8'));
    if (errors !== null) {
      console.error(`${file}: not valid CycloneDX 1.5: ${JSON.stringify(errors, null, 1)}`);
      failed++;
    }
  }
  process.exit(failed ? 1 : 0);
})().catch((e) => {
  console.error(e);
  process.exit(2);
});
