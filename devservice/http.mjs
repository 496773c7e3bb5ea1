// Request-body reading shared by the API and the member-centre pages.

/**
 * Reads a whole request body of at most `max` bytes. A larger one rejects with `tooLarge()`;
 * `drain` keeps reading (and dropping) the rest so that an answer can still be sent, otherwise
 * the request is cut off.
 * @param {import('node:http').IncomingMessage} req
 * @param {{ max: number, tooLarge: () => Error, drain: boolean }} opts
 * @returns {Promise<Buffer>}
 */
export function readLimited(req, { max, tooLarge, drain }) {
  return new Promise((resolve, reject) => {
    /** @type {Buffer[]} */
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size <= max) {
        chunks.push(chunk);
        return;
      }
      reject(tooLarge());
      if (drain) req.resume();
      else req.destroy();
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}
