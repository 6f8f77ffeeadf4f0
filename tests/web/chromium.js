// Launches Debian's Chromium, headless, for the page's tests and its bench:
// KORVEL_CHROMIUM, or chromium on PATH, with a fresh profile of its own.
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const puppeteer = require("puppeteer-core");

function chromiumpath() {
    if (process.env.KORVEL_CHROMIUM) {
        return process.env.KORVEL_CHROMIUM;
    }
    for (const dir of (process.env.PATH ?? "").split(path.delimiter)) {
        const candidate = path.join(dir, "chromium");
        if (dir !== "" && fs.existsSync(candidate)) {
            return candidate;
        }
    }
    throw new Error("no chromium on PATH (Debian package chromium), and KORVEL_CHROMIUM is not set");
}

// The browser, and a function that closes it and removes its profile.
async function launch() {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "korvel-chromium-"));
    const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`,
        // A container's /dev/shm is often too small for a large page.
        "--disable-dev-shm-usage"];
    // Chromium's sandbox refuses to run as root.
    if (process.getuid?.() === 0) {
        args.push("--no-sandbox");
    }
    const executablePath = chromiumpath();
    const browser = await puppeteer.launch({ executablePath, headless: true, args });
    const close = async () => {
        await browser.close();
        fs.rmSync(profile, { recursive: true, force: true });
    };
    return { browser, close, version: await browser.version() };
}

module.exports = { launch };
