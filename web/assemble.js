// Puts the page together into one file: the HTML shell with the style and one
// script (the WebAssembly module's loader, the module inside it as a data: URL,
// then the page's own parts in the order given, in one function of their own
// so that their names stay theirs, with the example image inside them)
// written into it, and a Content-Security-Policy that lets the page run
// exactly these two and make no request but the loader's fetch of its data:
// URL.
//
//   node assemble.js SHELL.html STYLE.css MODULE.js EXAMPLE.zeb OUT.html PART.js...
"use strict";

const crypto = require("crypto");
const fs = require("fs");
const path = require("path");

function fail(message) {
    process.stderr.write(`assemble.js: error: ${message}\n`);
    process.exit(1);
}

if (process.argv.length < 8) {
    fail("usage: node assemble.js SHELL.html STYLE.css MODULE.js EXAMPLE.zeb OUT.html PART.js...");
}
const [shellPath, stylePath, modulePath, examplePath, outPath, ...partPaths] = process.argv.slice(2);
const read = (file) => fs.readFileSync(file, "utf8");
const shell = read(shellPath);
const style = read(stylePath);
// The first part starts with "use strict", which the function then starts
// with: every part runs in strict mode.
const page = `(function () {\n${partPaths.map(read).join("\n")}\n})();\n`;
const exampleMarker = "\"@EXAMPLE@\"";
if (page.split(exampleMarker).length !== 2) {
    fail(`${partPaths.join(", ")} must hold ${exampleMarker} exactly once`);
}
const example = JSON.stringify(fs.readFileSync(examplePath).toString("base64"));
const script = `${read(modulePath)}\n${page.replace(exampleMarker, example)}`;

// Text that would end the element early, or start a comment that swallows
// the rest of a script, cannot be written into it.
if (/<\/style/i.test(style)) {
    fail(`${stylePath} holds "</style"`);
}
if (/<\/script|<!--/i.test(script)) {
    fail(`${modulePath} or a part of ${partPaths.join(", ")} holds "</script" or "<!--"`);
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
let whole = shell;
for (const [marker, text] of Object.entries(parts)) {
    const at = whole.indexOf(marker);
    if (at < 0 || whole.indexOf(marker, at + 1) >= 0) {
        fail(`${shellPath} must hold ${marker} exactly once`);
    }
    whole = whole.slice(0, at) + text + whole.slice(at + marker.length);
}

// Written beside the target and renamed, so that no half page is left behind.
const temporary = path.join(path.dirname(outPath), `.${path.basename(outPath)}.${process.pid}`);
fs.writeFileSync(temporary, whole);
fs.renameSync(temporary, outPath);
