// eslint's rules for our JavaScript (tools/lint.sh runs it): its recommended
// set, over the page's parts as the browser runs them and over the scripts
// that node runs. Every name a part takes from an earlier part is declared in
// that part (a global comment), and every name it gives an exported comment,
// so that a misspelt or missing name is found.
"use strict";

const js = require("@eslint/js");
const globals = require("globals");

module.exports = [
    js.configs.recommended,
    {
        linterOptions: { reportUnusedDisableDirectives: "error" },
        rules: {
            eqeqeq: "error",
            "no-var": "error",
            "prefer-const": "error",
            strict: ["error", "global"],
        },
    },
    {
        // The page's parts: one script in the page, the module's loader
        // (korvelModule) before them.
        files: ["web/*.js"],
        ignores: ["web/assemble.js"],
        languageOptions: {
            sourceType: "script",
            ecmaVersion: 2023,
            globals: { ...globals.browser, korvelModule: "readonly" },
        },
    },
    {
        // node's scripts, whose functions for page.evaluate run in the page.
        files: ["web/assemble.js", "tests/**/*.js", "bench/**/*.js", "eslint.config.cjs"],
        languageOptions: {
            sourceType: "commonjs",
            ecmaVersion: 2023,
            globals: { ...globals.node, ...globals.browser },
        },
    },
];
