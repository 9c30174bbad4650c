// The module for `import`: createZuv as a named and as the default export.
import createZuv from './zuv.js';

export { createZuv };
export default createZuv;
