// Times the page in headless Chromium beside the native program on the same
// images: for each image, six opens through the file input, each from the
// input's change event to the frame after the one that draws the listing; the
// first (which warms the browser's caches) is shown apart, the median and the
// fastest of the other five are what counts. Also the module's share (the
// listing into memory and the copy out), the longest task of the page's main
// thread during an open (the time the page cannot answer), and the page's size.
//
//   node web_bench.js PAGE KORVEL IMAGE...
//
// Chromium is KORVEL_CHROMIUM, or chromium on PATH (tests/web/browsers.js).
"use strict";

const { spawnSync } = require("child_process");
const fs = require("fs");
const path = require("path");
const { pathToFileURL } = require("url");
const { launch } = require("../tests/web/browsers.js");

const KOPENS = 6;
const [pagePath, korvel, ...images] = process.argv.slice(2);
if (images.length === 0) {
    process.stderr.write("usage: node web_bench.js PAGE KORVEL IMAGE...\n");
    process.exit(2);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;
// Tasks under 50 ms are not reported as long.
const longest = (value) => (value === 0 ? "under 50 ms" : ms(value));

// The native program's time for a listing to /dev/null, as the page's: the
// first run apart, the median and fastest of the next five.
function nativetimes(image) {
    const times = [];
    for (let i = 0; i < KOPENS; ++i) {
        const start = process.hrtime.bigint();
        const run = spawnSync(korvel, [image], { stdio: ["ignore", "ignore", "ignore"] });
        times.push(Number(process.hrtime.bigint() - start) / 1e6);
        if (run.status !== 0) {
            throw new Error(`${korvel} ${image} exited with ${run.status}`);
        }
    }
    return times;
}

async function open(page, image) {
    await page.evaluate(() => {
        window.korvelBenchLongest = 0;
        window.korvelBenchDone = new Promise((resolve) => {
            const tasks = new PerformanceObserver((list) => {
                for (const entry of list.getEntries()) {
                    window.korvelBenchLongest = Math.max(window.korvelBenchLongest, entry.duration);
                }
            });
            tasks.observe({ type: "longtask" });
            const shown = new PerformanceObserver((list) => {
                if (list.getEntriesByName("korvel-shown").length !== 0) {
                    shown.disconnect();
                    // Long tasks are reported after they end: one more frame.
                    requestAnimationFrame(() => {
                        tasks.disconnect();
                        resolve();
                    });
                }
            });
            shown.observe({ type: "measure" });
        });
    });
    const input = await page.$("#image");
    await input.evaluate((element) => { element.value = ""; });
    await input.uploadFile(image);
    await page.evaluate(() => window.korvelBenchDone);
    return page.evaluate(() => ({
        shown: performance.getEntriesByName("korvel-shown")[0].duration,
        listed: performance.getEntriesByName("korvel-listed")[0].duration,
        longest: window.korvelBenchLongest,
        status: document.getElementById("status").textContent,
    }));
}

async function main() {
    const { browser, close, version } = await launch();
    try {
        const page = await browser.newPage();
        await page.setViewport({ width: 1280, height: 900 });
        await page.goto(pathToFileURL(path.resolve(pagePath)).href, { waitUntil: "load" });
        process.stdout.write(`page ${pagePath}: ${fs.statSync(pagePath).size} bytes, in ${version}\n`);
        for (const image of images) {
            const runs = [];
            for (let i = 0; i < KOPENS; ++i) {
                runs.push(await open(page, image));
            }
            const later = runs.slice(1);
            const shown = later.map((run) => run.shown);
            const native = nativetimes(image).slice(1);
            process.stdout.write(`${path.basename(image)} (${fs.statSync(image).size} bytes): ${runs[0].status}\n` +
                `  shown in the page: first ${ms(runs[0].shown)}, then median ${ms(median(shown))}, ` +
                `fastest ${ms(Math.min(...shown))}\n` +
                `  of which the module (listing twice into memory, copied out): median ` +
                `${ms(median(later.map((run) => run.listed)))}\n` +
                `  longest task of the page during an open: median ${longest(median(later.map((run) => run.longest)))}\n` +
                `  native ${path.basename(korvel)} to /dev/null: median ${ms(median(native))}, ` +
                `fastest ${ms(Math.min(...native))}\n`);
        }
    } finally {
        await close();
    }
}

main().catch((error) => {
    process.stderr.write(`web_bench.js: ${error.stack}\n`);
    process.exit(1);
});
