// Puts the page together into one file: the HTML shell with the style and one
// script (the WebAssembly module's loader, the module inside it as a data: URL,
// then the page's own code) written into it, and a Content-Security-Policy
// that lets the page run exactly these two and make no request but the
// loader's fetch of its data: URL.
//
//   node assemble.js SHELL.html STYLE.css PAGE.js MODULE.js OUT.html
"use strict";

const crypto = require("crypto");
const fs = require("fs");
const path = require("path");

function fail(message) {
    process.stderr.write(`assemble.js: error: ${message}\n`);
    process.exit(1);
}

if (process.argv.length !== 7) {
    fail("usage: node assemble.js SHELL.html STYLE.css PAGE.js MODULE.js OUT.html");
}
const [shellPath, stylePath, pagePath, modulePath, outPath] = process.argv.slice(2);
const read = (file) => fs.readFileSync(file, "utf8");
const shell = read(shellPath);
const style = read(stylePath);
const script = `${read(modulePath)}\n${read(pagePath)}`;

// Text that would end the element early, or start a comment that swallows
// the rest of a script, cannot be written into it.
if (/<\/style/i.test(style)) {
    fail(`${stylePath} holds "</style"`);
}
if (/<\/script|<!--/i.test(script)) {
    fail(`${modulePath} or ${pagePath} holds "</script" or "<!--"`);
}

const hash = (text) => `'sha256-${crypto.createHash("sha256").update(text, "utf8").digest("base64")}'`;
const policy = [
    "default-src 'none'",
    // WebAssembly.instantiate needs wasm-unsafe-eval; nothing else is compiled.
    `script-src ${hash(script)} 'wasm-unsafe-eval'`,
    `style-src ${hash(style)}`,
    // The loader fetches the module from its data: URL.
    "connect-src data:",
    "img-src data:",
    "base-uri 'none'",
    "form-action 'none'",
].join("; ");

const parts = { "@POLICY@": policy, "/*@STYLE@*/": style, "/*@SCRIPT@*/": script };
let page = shell;
for (const [marker, text] of Object.entries(parts)) {
    const at = page.indexOf(marker);
    if (at < 0 || page.indexOf(marker, at + 1) >= 0) {
        fail(`${shellPath} must hold ${marker} exactly once`);
    }
    page = page.slice(0, at) + text + page.slice(at + marker.length);
}

// Written beside the target and renamed, so that no half page is left behind.
const temporary = path.join(path.dirname(outPath), `.${path.basename(outPath)}.${process.pid}`);
fs.writeFileSync(temporary, page);
fs.renameSync(temporary, outPath);
