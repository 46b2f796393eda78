// Starts the S3-protocol test server (@20minutes/s3rver) on a loopback port the system picks and
// says "port N" on standard output once it listens; SIGTERM closes it.
// Arguments: the node_modules folder it is installed in, the folder of its objects, buckets.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const [modules, directory, ...buckets] = process.argv.slice(2);
// With S3RVER_TLS_DIR (key.pem and cert.pem in it) the server speaks HTTPS.
const tlsDir = process.env.S3RVER_TLS_DIR;
const tls = tlsDir ? {
    key: fs.readFileSync(path.join(tlsDir, 'key.pem')),
    cert: fs.readFileSync(path.join(tlsDir, 'cert.pem'))
} :
                     {};
const S3rver = require(path.join(modules, '@20minutes/s3rver'));
const server = new S3rver({
    address: '127.0.0.1',
    port: 0,
    silent: true,
    directory,
    vhostBuckets: false,
    configureBuckets: buckets.map((name) => ({name})),
    ...tls,
});
server.run().then(({port}) => process.stdout.write(`port ${port}\n`)).catch((error) => {
    process.stderr.write(`s3rver: ${error}\n`);
    process.exit(1);
});
process.on('SIGTERM', () => server.close().then(() => process.exit(0)));
