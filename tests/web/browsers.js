// Launches the browsers of the page's tests and its bench, headless, each
// with a fresh profile of its own: Debian's Chromium (KORVEL_CHROMIUM, or
// chromium on PATH) over the DevTools protocol, and Firefox ESR
// (KORVEL_FIREFOX, or firefox-esr on PATH) over WebDriver BiDi.
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const puppeteer = require("puppeteer-core");

// The program of aName on PATH, or aVariable's value when it is set.
function programpath(variable, name, packagename) {
    if (process.env[variable]) {
        return process.env[variable];
    }
    for (const dir of (process.env.PATH ?? "").split(path.delimiter)) {
        const candidate = path.join(dir, name);
        if (dir !== "" && fs.existsSync(candidate)) {
            return candidate;
        }
    }
    throw new Error(`no ${name} on PATH (Debian package ${packagename}), and ${variable} is not set`);
}

// The browser aKind ("chromium" or "firefox"), and a function that closes it
// and removes its profile. Files the page saves go to aDownloads, when given;
// aCollect gives the page gc() (Chromium's), for a bench that measures
// memory.
async function launch(kind = "chromium", downloads = undefined, collect = false) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), `korvel-${kind}-`));
    let browser;
    if (kind === "firefox") {
        browser = await puppeteer.launch({
            browser: "firefox",
            executablePath: programpath("KORVEL_FIREFOX", "firefox-esr", "firefox-esr"),
            headless: true,
            userDataDir: profile,
            extraPrefsFirefox: downloads === undefined ? {} : {
                "browser.download.dir": downloads,
                "browser.download.folderList": 2,
                "browser.download.useDownloadDir": true,
                "browser.download.always_ask_before_handling_new_types": false,
                "browser.helperApps.neverAsk.saveToDisk": "application/octet-stream",
                "browser.download.manager.showWhenStarting": false,
            },
        });
    } else {
        const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`,
            // A container's /dev/shm is often too small for a large page.
            "--disable-dev-shm-usage", ...(collect ? ["--js-flags=--expose-gc"] : [])];
        // Chromium's sandbox refuses to run as root.
        if (process.getuid?.() === 0) {
            args.push("--no-sandbox");
        }
        const executablePath = programpath("KORVEL_CHROMIUM", "chromium", "chromium");
        browser = await puppeteer.launch({ executablePath, headless: true, args });
        if (downloads !== undefined) {
            const session = await browser.target().createCDPSession();
            await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
        }
    }
    const close = async () => {
        await browser.close();
        fs.rmSync(profile, { recursive: true, force: true });
    };
    return { browser, close, version: await browser.version() };
}

module.exports = { launch };
