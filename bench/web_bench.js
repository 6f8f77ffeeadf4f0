// Times the page in a headless browser beside the native program on the same
// images: for each image, six opens through the file input, each from the
// input's change event to the frame after the one that draws the listing; the
// first (which warms the browser's caches) is shown apart, the median and the
// fastest of the other five are what counts. Also the module's share (the
// image opened and its listing walked once), the longest task of the page's main
// thread during an open (the time the page cannot answer; Chromium only, the
// one that reports long tasks), the memory of the page's process (beside an
// about:blank tab's and the page's with no file open) after the opens and the
// size of the module's memory after each, and for an image of more than
// KSCROLL_LINES lines the scrolling: a drag of the scroll bar from the top to
// the end (KDRAG_STEPS moves, each drawn before the next, as a hand moves it),
// KWHEEL_TURNS turns of the wheel with the longest and the median frame
// between them, and the memory after it; then a Find, its time and the memory
// while its matches are held.
//
//   node web_bench.js BROWSER PAGE KORVEL IMAGE...
//
// BROWSER is chromium or firefox (tests/web/browsers.js finds them).
"use strict";

const { spawnSync } = require("child_process");
const fs = require("fs");
const path = require("path");
const { pathToFileURL } = require("url");
const { launch } = require("../tests/web/browsers.js");

const KOPENS = 6;
const KSCROLL_LINES = 100000;
const KDRAG_STEPS = 200;
const KWHEEL_TURNS = 120;
const [kind, pagePath, korvel, ...images] = process.argv.slice(2);
if (images.length === 0 || !["chromium", "firefox"].includes(kind)) {
    process.stderr.write("usage: node web_bench.js chromium|firefox PAGE KORVEL IMAGE...\n");
    process.exit(2);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;
const mib = (bytes) => `${(bytes / 1048576).toFixed(1)} MiB`;
// Tasks under 50 ms are not reported as long.
const longest = (value) => (value === 0 ? "under 50 ms" : ms(value));

// The native program's time for a listing to /dev/null, as the page's: the
// first run apart, the median and fastest of the next five; and the size of
// its listing.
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

function listingsize(image) {
    return spawnSync(korvel, [image], { maxBuffer: 1 << 30, stdio: ["ignore", "pipe", "ignore"] }).stdout.length;
}

// The memory of the page's process: the largest renderer (Chromium) or
// content process (Firefox) that the browser started, but the browser's own
// interface (Chromium's top-chrome WebUI renderer, which is no page), from
// /proc: its resident set, and of it the shared pages of files (the browser's
// libraries, which every process of the browser maps and a page adds little
// to) and the page's own (anonymous and shared memory).
function pagememory(browserpid) {
    const children = new Map();
    for (const entry of fs.readdirSync("/proc")) {
        if (!/^\d+$/.test(entry)) {
            continue;
        }
        try {
            const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
            const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
            children.set(Number(entry), parent);
        } catch {
            // Gone since the directory was read.
        }
    }
    const descends = (pid) => {
        for (let at = pid; at > 1; at = children.get(at) ?? 0) {
            if (at === browserpid) {
                return true;
            }
        }
        return false;
    };
    let largest = { rss: 0, file: 0, own: 0 };
    for (const pid of children.keys()) {
        if (pid === browserpid || !descends(pid)) {
            continue;
        }
        try {
            const command = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8");
            if (!/--type=renderer|-contentproc/.test(command) || /--extension-process|--top-chrome-webui/.test(command)) {
                continue;
            }
            const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
            const field = (name) => Number(new RegExp(`${name}:\\s+(\\d+) kB`).exec(status)?.[1] ?? 0) * 1024;
            const memory = { rss: field("VmRSS"), file: field("RssFile"), own: field("RssAnon") + field("RssShmem") };
            if (memory.rss > largest.rss) {
                largest = memory;
            }
        } catch {
            // Gone since.
        }
    }
    return largest;
}

// The page's memory once what it no longer holds is collected (Chromium;
// Firefox collects when it will): the process's (pagememory), the JavaScript
// heap's use (Chromium) and the elements of the page.
async function settledmemory(page, browserpid, session) {
    await page.evaluate(() => window.gc?.());
    const process = pagememory(browserpid);
    const heap = session === null ? null : (await session.send("Runtime.getHeapUsage")).usedSize;
    const elements = await page.evaluate(() => document.getElementsByTagName("*").length);
    return { ...process, heap, elements };
}

// A memory figure as the bench shows it, beside the listing's text of aText
// bytes.
const memorytext = (memory, text) => `${mib(memory.rss)} (the listing's text + ${mib(memory.rss - text)}; ` +
    `shared file pages ${mib(memory.file)}, the page's own ${mib(memory.own)}` +
    `${memory.heap === null ? "" : `, JavaScript heap ${mib(memory.heap)}`}, ${memory.elements} elements)`;

async function open(page, image) {
    await page.evaluate((chromium) => {
        window.korvelBenchLongest = 0;
        window.korvelBenchDone = new Promise((resolve) => {
            const tasks = chromium ? new PerformanceObserver((list) => {
                for (const entry of list.getEntries()) {
                    window.korvelBenchLongest = Math.max(window.korvelBenchLongest, entry.duration);
                }
            }) : null;
            tasks?.observe({ type: "longtask" });
            const shown = new PerformanceObserver((list) => {
                if (list.getEntriesByName("korvel-shown").length !== 0) {
                    shown.disconnect();
                    // Long tasks are reported after they end: one more frame.
                    requestAnimationFrame(() => {
                        tasks?.disconnect();
                        resolve();
                    });
                }
            });
            shown.observe({ type: "measure" });
        });
    }, kind === "chromium");
    const input = await page.$("#image");
    await input.uploadFile(image);
    await page.evaluate(() => window.korvelBenchDone);
    return page.evaluate(() => ({
        shown: performance.getEntriesByName("korvel-shown")[0].duration,
        listed: performance.getEntriesByName("korvel-listed")[0].duration,
        module: performance.getEntriesByName("korvel-listed")[0].detail?.memory ?? 0,
        longest: window.korvelBenchLongest,
        status: document.getElementById("status").textContent,
    }));
}

// A drag of the scroll bar from the top to the end, each move drawn before
// the next; then turns of the wheel over the listing, from its middle, with
// the time between frames.
async function scroll(page) {
    const drag = await page.evaluate(async (steps) => {
        const listing = document.getElementById("listing");
        const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
        listing.scrollTop = 0;
        await frame();
        const start = performance.now();
        let worst = 0;
        for (let step = 1; step <= steps; ++step) {
            const before = performance.now();
            listing.scrollTop = (listing.scrollHeight - listing.clientHeight) * step / steps;
            await frame();
            worst = Math.max(worst, performance.now() - before);
        }
        const last = document.getElementById("gutter").textContent.split("\n").pop();
        return { total: performance.now() - start, worst, last, elements: document.getElementsByTagName("*").length };
    }, KDRAG_STEPS);
    await page.$eval("#listing", (listing) => { listing.scrollTop = listing.scrollHeight / 2; });
    const box = await page.$eval("#listing", (listing) => {
        const rect = listing.getBoundingClientRect();
        return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
    });
    await page.mouse.move(box.x, box.y);
    await page.evaluate(() => {
        window.korvelFrames = [];
        let previous = performance.now();
        const tick = (now) => {
            window.korvelFrames.push(now - previous);
            previous = now;
            if (!window.korvelFramesStop) {
                requestAnimationFrame(tick);
            }
        };
        window.korvelFramesStop = false;
        requestAnimationFrame(tick);
    });
    for (let turn = 0; turn < KWHEEL_TURNS; ++turn) {
        await page.mouse.wheel({ deltaY: turn < KWHEEL_TURNS / 2 ? 120 : -120 });
    }
    const frames = await page.evaluate(() => {
        window.korvelFramesStop = true;
        return window.korvelFrames.slice(1);
    });
    return { drag, wheel: { worst: Math.max(...frames), median: median(frames), frames: frames.length } };
}

// One character typed into Find: the time to the last match counted, and the
// longest task meanwhile (Chromium). The matches stay until clearsearch.
function search(page) {
    return page.evaluate(async (chromium) => {
        let worst = 0;
        const tasks = chromium ? new PerformanceObserver((list) => {
            for (const entry of list.getEntries()) {
                worst = Math.max(worst, entry.duration);
            }
        }) : null;
        tasks?.observe({ type: "longtask" });
        const input = document.getElementById("search");
        const counted = document.getElementById("find-count");
        const start = performance.now();
        input.value = "l";
        input.dispatchEvent(new Event("input"));
        while (counted.textContent === "" || counted.textContent.includes("\u2026")) {
            await new Promise((resolve) => setTimeout(resolve, 5));
        }
        const total = performance.now() - start;
        await new Promise((resolve) => requestAnimationFrame(resolve));
        tasks?.disconnect();
        return { total, worst, count: counted.textContent };
    }, kind === "chromium");
}

function clearsearch(page) {
    return page.$eval("#search", (input) => {
        input.value = "";
        input.dispatchEvent(new Event("input"));
    });
}

// Each image is measured in a browser of its own, started afresh: the memory
// after its opens holds nothing that the image before it left for a
// collection, which Firefox cannot be asked for.
async function main() {
    for (const [index, image] of images.entries()) {
        await benchimage(image, index === 0);
    }
}

async function benchimage(image, first) {
    const { browser, close, version } = await launch(kind, undefined, true);
    const browserpid = browser.process().pid;
    try {
        const page = await browser.newPage();
        await page.setViewport({ width: 1280, height: 900 });
        const session = kind === "chromium" ? await page.createCDPSession() : null;
        const blank = await settledmemory(page, browserpid, session);
        await page.goto(pathToFileURL(path.resolve(pagePath)).href, { waitUntil: "load" });
        const empty = await settledmemory(page, browserpid, session);
        if (first) {
            process.stdout.write(`page ${pagePath}: ${fs.statSync(pagePath).size} bytes, in ${version}\n` +
                `  the process of an about:blank tab: ${memorytext(blank, 0)}\n` +
                `  the page's process with no file open: ${memorytext(empty, 0)}\n`);
        }
        {
            const runs = [];
            for (let i = 0; i < KOPENS; ++i) {
                runs.push(await open(page, image));
            }
            const memory = await settledmemory(page, browserpid, session);
            const later = runs.slice(1);
            const shown = later.map((run) => run.shown);
            const native = nativetimes(image).slice(1);
            const text = listingsize(image);
            process.stdout.write(`${path.basename(image)} (${fs.statSync(image).size} bytes, a listing of ` +
                `${mib(text)}): ${runs[0].status}\n` +
                `  shown in the page: first ${ms(runs[0].shown)}, then median ${ms(median(shown))}, ` +
                `fastest ${ms(Math.min(...shown))}\n` +
                `  of which the module (the image opened and its listing walked): median ` +
                `${ms(median(later.map((run) => run.listed)))}\n` +
                (kind === "chromium" ? `  longest task of the page during an open: median ` +
                    `${longest(median(later.map((run) => run.longest)))}, ` +
                    `the first open's ${longest(runs[0].longest)}\n` : "") +
                `  page's process after ${KOPENS} opens: ${memorytext(memory, text)}\n` +
                `  the module's memory: ${runs.map((run) => mib(run.module)).join(", ")} after each open\n` +
                `  native ${path.basename(korvel)} to /dev/null: median ${ms(median(native))}, ` +
                `fastest ${ms(Math.min(...native))}\n`);
            const lines = await page.$eval("#status", (status) => Number(/([\d,]+) lines? listed/
                .exec(status.textContent)?.[1].replaceAll(",", "") ?? 0));
            if (lines > KSCROLL_LINES) {
                const { drag, wheel } = await scroll(page);
                const scrolled = await settledmemory(page, browserpid, session);
                const found = await search(page);
                const searched = await settledmemory(page, browserpid, session);
                await clearsearch(page);
                process.stdout.write(`  a drag to the end in ${KDRAG_STEPS} moves: ${ms(drag.total)}, ` +
                    `longest move ${ms(drag.worst)}, last line drawn ${drag.last} of ${lines}, ` +
                    `${drag.elements} elements in the page\n` +
                    `  ${KWHEEL_TURNS} wheel turns: ${wheel.frames} frames, longest ${ms(wheel.worst)}, ` +
                    `median ${ms(wheel.median)}\n` +
                    `  page's process after scrolling: ${memorytext(scrolled, text)}\n` +
                    `  "l" typed into Find: ${found.count}, all counted in ${ms(found.total)}` +
                    `${kind === "chromium" ? `, longest task ${longest(found.worst)}` : ""}\n` +
                    `  page's process with those matches found: ${memorytext(searched, text)}\n`);
            }
        }
    } finally {
        await close();
    }
}

main().catch((error) => {
    process.stderr.write(`web_bench.js: ${error.stack}\n`);
    process.exit(1);
});
