// Drives the page, opened from file://, in headless Chromium or Firefox and holds it to
// the korvel commands: the listing's text and the saved listing must be the
// bytes that korvel writes to standard output, a damaged image must say where
// it stopped, a tape's files must be those korvel-tape lists, an edited
// listing must save as the image korvel-encode makes of it and list as the
// edited text, and the page must make no request and log no error.
//
//   node page_test.js BROWSER PAGE KORVEL EXAMPLES IMAGES OUT
//
// BROWSER is chromium or firefox (browsers.js finds them), PAGE
// build/web/korvel.html, KORVEL the Linux program (korvel-tape beside it
// makes and lists the test tapes, tapeconv makes a .tzx), EXAMPLES the
// directory of the example images, IMAGES one that korvel_randomimages has
// filled, OUT a directory for the screenshots and downloads.
"use strict";

const { spawnSync } = require("child_process");
const fs = require("fs");
const http = require("http");
const path = require("path");
const { pathToFileURL } = require("url");
const zlib = require("zlib");
const { launch } = require("./browsers.js");

if (process.argv.length !== 8 || !["chromium", "firefox"].includes(process.argv[2])) {
    process.stderr.write("usage: node page_test.js chromium|firefox PAGE KORVEL EXAMPLES IMAGES OUT\n");
    process.exit(2);
}
const kind = process.argv[2];
// Absolute, as the programs run in directories of their own.
const [pagePath, korvel, examples, images, out] = process.argv.slice(3).map((arg) => path.resolve(arg));
const pageUrl = pathToFileURL(pagePath).href;

// Where the browser saves what the page downloads.
let downloadsdir = null;

let failures = 0;
let checks = 0;
function check(ok, what) {
    checks += 1;
    if (!ok) {
        failures += 1;
        process.stderr.write(`FAIL: ${what}\n`);
    }
    return ok;
}

// What the program writes for an image: standard output and the exit status.
function native(image) {
    const run = spawnSync(korvel, [image], { maxBuffer: 1 << 30 });
    return { stdout: run.stdout, status: run.status };
}

// The page's text as bytes, one per character; null when a character is not
// a byte.
function bytesof(text) {
    return /[\u0100-\uffff]/.test(text) ? null : Buffer.from(text, "latin1");
}

function firstdifference(a, b) {
    const n = Math.min(a.length, b.length);
    for (let i = 0; i < n; ++i) {
        if (a[i] !== b[i]) {
            return i;
        }
    }
    return n;
}

function samebytes(got, want, what) {
    if (got === null) {
        return check(false, `${what}: the page's text holds a character above 0xFF`);
    }
    if (got.equals(want)) {
        return check(true, what);
    }
    const at = firstdifference(got, want);
    return check(false, `${what}: ${got.length} bytes, the program's ${want.length}; first ` +
        `difference at ${at}: ${JSON.stringify(got.subarray(at, at + 24).toString("latin1"))} against ` +
        `${JSON.stringify(want.subarray(at, at + 24).toString("latin1"))}`);
}

// korvel-tape beside the program: its standard output and error, and status,
// run in aDir so that it names the tape as the page does.
function korveltape(args, dir) {
    const run = spawnSync(path.join(path.dirname(korvel), "korvel-tape"), args, { cwd: dir, maxBuffer: 1 << 28 });
    return { stdout: run.stdout, stderr: run.stderr.toString("latin1"), status: run.status };
}

// A page with the listeners that every test shares: each request, console
// error and uncaught exception is recorded.
async function openpage(browser, seen) {
    const page = await browser.newPage();
    page.on("request", (request) => seen.requests.push(request.url()));
    page.on("console", (message) => {
        if (message.type() === "error" || message.type() === "warn") {
            seen.console.push(`${message.type()}: ${message.text()}`);
        }
    });
    page.on("pageerror", (error) => seen.console.push(`uncaught: ${error.message}`));
    // The page asks before it throws edits away: each question is kept, and
    // answered as seen.answer says (yes unless set to false).
    seen.dialogs ??= [];
    page.on("dialog", async (dialog) => {
        seen.dialogs.push(`${dialog.type()}: ${dialog.message()}`);
        await (seen.answer === false ? dialog.dismiss() : dialog.accept());
    });
    await page.goto(pageUrl, { waitUntil: "load" });
    return page;
}

// Does aAction and waits until the page has listed what it opened (or refused
// it): aria-busy goes from true to false, or the status changes.
async function listedafter(page, action) {
    await page.evaluate(() => {
        const listing = document.getElementById("listing");
        const status = document.getElementById("status");
        const before = status.textContent;
        window.korvelTestDone = new Promise((resolve) => {
            let busy = false;
            const observer = new MutationObserver(() => {
                busy ||= listing.getAttribute("aria-busy") === "true";
                if (busy ? listing.getAttribute("aria-busy") === "false" : status.textContent !== before) {
                    observer.disconnect();
                    resolve();
                }
            });
            observer.observe(listing, { attributes: true });
            observer.observe(status, { childList: true, subtree: true, characterData: true });
        });
    });
    await action();
    await page.evaluate(() => window.korvelTestDone);
}

// Opens a file through the file input.
async function openfile(page, file) {
    const input = await page.$("#image");
    // Choosing the file already chosen is no change: the input is emptied first.
    await input.evaluate((element) => { element.value = ""; });
    await listedafter(page, () => input.uploadFile(file));
}

// The listing as the page draws it: scrolled a screen at a time from the top
// to the end, each line taken with the number drawn beside it. The number of
// each drawn line must stand beside the line (at its height in the gutter),
// and every line must be seen once.
async function listingtext(page) {
    const walked = await page.evaluate(() => {
        const listing = document.getElementById("listing");
        const gutter = document.getElementById("gutter");
        const text = document.getElementById("text");
        const height = parseFloat(getComputedStyle(listing).lineHeight);
        const lines = [];
        const problems = [];
        listing.scrollTop = 0;
        for (let previous = -1; listing.scrollTop !== previous;) {
            listing.dispatchEvent(new Event("scroll"));
            const numbers = gutter.textContent === "" ? [] : gutter.textContent.split("\n").map(Number);
            const drawn = [...text.children];
            if (numbers.length !== drawn.length) {
                problems.push(`${numbers.length} numbers beside ${drawn.length} lines`);
            }
            const top = gutter.getBoundingClientRect().top;
            drawn.forEach((line, k) => {
                lines[numbers[k] - 1] = line.textContent;
                if (k === 0 || k === drawn.length - 1) {
                    const row = Math.round((line.getClientRects()[0].top - top) / height);
                    if (row !== k) {
                        problems.push(`line ${numbers[k]} drawn beside the number ${numbers[row]}`);
                    }
                }
            });
            previous = listing.scrollTop;
            listing.scrollTop += listing.clientHeight;
        }
        listing.scrollTop = 0;
        const holes = [...lines.keys()].filter((k) => lines[k] === undefined);
        return { text: lines.join(""), problems: problems.slice(0, 5), holes: holes.length };
    });
    check(walked.problems.length === 0 && walked.holes === 0,
        `the listing's lines and numbers as drawn: ${walked.holes} lines never drawn; ${walked.problems.join("; ")}`);
    return walked.text;
}

// The number drawn beside line aLine (1-based) and its text, once the
// listing is scrolled so that it shows, or null when it is not drawn.
function drawnline(page, line) {
    return page.evaluate((wanted) => {
        const listing = document.getElementById("listing");
        const gutter = document.getElementById("gutter");
        const numbers = gutter.textContent.split("\n").map(Number);
        const at = numbers.indexOf(wanted);
        const element = at < 0 ? undefined : document.getElementById("text").children[at];
        if (element === undefined) {
            return null;
        }
        const height = parseFloat(getComputedStyle(listing).lineHeight);
        const box = element.getClientRects()[0];
        const frame = listing.getBoundingClientRect();
        const row = Math.round((box.top - gutter.getBoundingClientRect().top) / height);
        return {
            number: numbers[row], text: element.textContent.replace(/\n$/, ""),
            visible: box.top >= frame.top && box.bottom <= frame.bottom, landed: element.classList.contains("landed"),
        };
    }, line);
}
const statustext = (page) => page.$eval("#status", (status) => [...status.children].map((p) => p.textContent));

// Every link in the listing leads to a label of the same text, at the start
// of its line; returns the number of links.
async function checklinks(page, what) {
    const problems = await page.evaluate(() => {
        const found = [];
        const links = document.querySelectorAll("#listing a.sym");
        for (const link of links) {
            const target = document.getElementById(link.getAttribute("href").slice(1));
            if (target === null || target.textContent !== link.textContent || !target.classList.contains("label")) {
                found.push(`${link.textContent} -> ${link.getAttribute("href")}`);
            } else if (target.previousSibling !== null) {
                found.push(`${link.textContent}: its label does not start its line`);
            }
        }
        return { found, links: links.length };
    });
    check(problems.found.length === 0, `${what}: links that miss their label: ${problems.found.slice(0, 5).join(", ")}`);
    return problems.links;
}

async function waitfordownload(dir, name) {
    const file = path.join(dir, name);
    for (let i = 0; i < 200; ++i) {
        // Chromium writes NAME.crdownload, Firefox NAME.part, until the file is whole.
        if (fs.existsSync(file) && !fs.readdirSync(dir).some((each) => /\.(crdownload|part)$/.test(each))) {
            return fs.readFileSync(file);
        }
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return null;
}

// The tests -----------------------------------------------------------------

// The examples, byte for byte, with every link on its label; a screenshot of
// the first in light, dark and a phone's width.
async function examplestest(page) {
    const names = fs.readdirSync(examples).filter((name) => name.endsWith(".zeb")).sort();
    check(names.length === 3, `three example images in ${examples}, found ${names.length}`);
    for (const name of names) {
        const image = path.join(examples, name);
        await openfile(page, image);
        const want = native(image);
        samebytes(bytesof(await listingtext(page)), want.stdout, `example ${name}`);
        // All of it selected and copied: its text, the last newline too.
        const copied = await page.evaluate(() => {
            const range = document.createRange();
            range.selectNodeContents(document.getElementById("text"));
            getSelection().removeAllRanges();
            getSelection().addRange(range);
            const event = new ClipboardEvent("copy", { clipboardData: new DataTransfer(), bubbles: true, cancelable: true });
            document.getElementById("text").dispatchEvent(event);
            getSelection().removeAllRanges();
            return event.clipboardData.getData("text/plain");
        });
        samebytes(bytesof(copied), want.stdout, `example ${name}, selected and copied`);
        check((await statustext(page))[0].startsWith(`${name}: `), `example ${name}: status names the file`);
        const links = await checklinks(page, `example ${name}`);
        check(links > 0, `example ${name}: the listing links its symbols`);
    }
}

// The empty page's example, opened with one click: examples/sum.zeb.
async function exampletest(browser, seen) {
    const page = await openpage(browser, seen);
    await page.setViewport({ width: 1280, height: 900 });
    await listedafter(page, () => page.click("#open-example"));
    const sum = path.join(examples, "sum.zeb");
    samebytes(bytesof(await listingtext(page)), native(sum).stdout, "the example the empty page offers");
    check((await statustext(page))[0] === "sum.zeb: 17 lines listed, 5 symbols." &&
        await page.$eval("#example", (p) => p.hidden), "the example is sum.zeb, and its offer goes once a file is open");
    await page.click("#save-image");
    check((await waitfordownload(downloadsdir, "sum.zeb"))?.equals(fs.readFileSync(sum)), "the example saves as sum.zeb's bytes");
    fs.rmSync(path.join(downloadsdir, "sum.zeb"), { force: true });
    await page.close();
}

// The contrast of the text's colours on the marked line's background, which
// must be at least 4.5:1.
async function contrasttest(page) {
    await openfile(page, path.join(examples, "sum.zeb"));
    await page.click("#text a.sym[href='#L9']");
    for (const scheme of kind === "chromium" ? ["light", "dark"] : ["light"]) {
        if (kind === "chromium") {
            await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
        }
        const ratios = await page.evaluate(() => {
            const rgb = (colour) => colour.match(/[\d.]+/g).slice(0, 3).map(Number);
            const luminance = (colour) => {
                const [r, g, b] = rgb(colour).map((c) => c / 255).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
                return 0.2126 * r + 0.7152 * g + 0.0722 * b;
            };
            const ratio = (a, b) => {
                const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
                return (high + 0.05) / (low + 0.05);
            };
            const line = document.querySelector("#text .l.landed");
            const background = getComputedStyle(line).backgroundColor;
            const found = {};
            for (const element of [line, ...line.querySelectorAll("span, a")]) {
                found[element.className || "l"] = ratio(getComputedStyle(element).color, background);
            }
            const comment = document.querySelector("#text .comment");
            found.comment = ratio(getComputedStyle(comment).color, background);
            return found;
        });
        check(Object.values(ratios).every((value) => value >= 4.5), `${scheme}: contrast on the marked line ${JSON.stringify(ratios)}`);
    }
    if (kind === "chromium") {
        await page.emulateMediaFeatures([]);
    }
}

// sum.zeb's symbols: each use linked, and the panel's count of them.
async function sumtest(page) {
    await openfile(page, path.join(examples, "sum.zeb"));
    const links = await page.$$eval("#listing a.sym", (all) => all.map((a) => `${a.textContent}>${a.getAttribute("href")}`));
    check(JSON.stringify(links) === JSON.stringify(["START>#L6", "TABLE>#L15", "COUNT>#L4", "LOOP>#L9", "RESULT>#L16"]),
        `sum.zeb: links ${JSON.stringify(links)}`);
    const panel = await page.$$eval("#symbols [role=listitem]", (all) => all.map((item) => item.textContent));
    check(JSON.stringify(panel) === JSON.stringify(["COUNTline 4, 1 use", "LOOPline 9, 1 use",
        "RESULTline 16, 1 use", "STARTline 6, 1 use", "TABLEline 15, 1 use"]), `sum.zeb: panel ${JSON.stringify(panel)}`);
}

// A name that starts with "-" used as a displacement: no "+" goes before it,
// and the text moves back into the place of the sign; the name links to its
// label all the same, as the other names do.
async function minustest(page) {
    const entry = (name) => Buffer.concat([Buffer.from(name.padEnd(6, " "), "latin1"), Buffer.alloc(2)]);
    const records = Buffer.from([
        0x86, 0x01, 0x88, 0x7e, 0x20, 0x01, // -X  ld a,(ix-X)
        0x86, 0x02, 0x04, 0xc3, 0x20, 0x02, // Y   jp Y
        0x02, 0x0f, //                          end
    ]).reverse();
    const image = path.join(out, "minus.zeb");
    fs.writeFileSync(image, Buffer.concat([entry("Y"), entry("-X"), Buffer.from([2, 0]), records]));
    await openfile(page, image);
    const want = native(image).stdout;
    check(want.toString("latin1") === "-X\tld\ta,(ix-X)\nY\tjp\tY\n\tend\n",
        `minus.zeb as the program lists it: ${JSON.stringify(want.toString("latin1"))}`);
    samebytes(bytesof(await listingtext(page)), want, "minus.zeb");
    const links = await page.$$eval("#listing a.sym", (all) => all.map((a) => `${a.textContent}>${a.getAttribute("href")}`));
    check(JSON.stringify(links) === JSON.stringify(["-X>#L1", "Y>#L2"]), `minus.zeb: links ${JSON.stringify(links)}`);
    fs.rmSync(image);
}

async function screenshots(page) {
    await openfile(page, path.join(examples, "sum.zeb"));
    await page.screenshot({ path: path.join(out, "korvel-sum.png"), fullPage: true });
    // The dark scheme's emulation is Chromium's alone.
    if (kind === "chromium") {
        await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "dark" }]);
        await page.screenshot({ path: path.join(out, "korvel-sum-dark.png"), fullPage: true });
        await page.emulateMediaFeatures([]);
    }
    // A phone's width, and the desktop at 200% zoom (half the width in CSS
    // pixels): the top of the page, and the page scrolled to the listing (a
    // full-page shot would show the chunks that the screen does not reach as
    // the browser keeps them, undrawn).
    for (const [name, width, height, scale] of [["phone", 390, 844, 3], ["zoom200", 640, 450, 2]]) {
        await page.setViewport({ width, height, deviceScaleFactor: scale });
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        check(overflow <= 0, `${name}: the page is ${overflow} CSS pixels wider than the screen`);
        await page.evaluate(() => window.scrollTo(0, 0));
        await frames(page);
        const first = await page.$eval("#text .l", (line) => line.getBoundingClientRect().bottom);
        check(first <= height, `${name}: the listing's first line is on the first screen (its foot at ${first} of ${height})`);
        await page.screenshot({ path: path.join(out, `korvel-sum-${name}.png`) });
        await page.$eval("#listing-title", (title) => title.scrollIntoView());
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
        const shown = await page.$eval("#listing", (listing) => {
            const box = listing.querySelector(".l")?.getBoundingClientRect();
            return box !== undefined && box.height > 0 && box.top < window.innerHeight;
        });
        check(shown, `${name}: the listing's first line is drawn on the screen`);
        await page.screenshot({ path: path.join(out, `korvel-sum-${name}-listing.png`) });
    }
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.setViewport({ width: 1280, height: 900, deviceScaleFactor: 1 });
}

// The random images: the listing's bytes and whether a parser error is
// reported, as the program has them.
async function randomtest(page) {
    const names = fs.readdirSync(images).filter((name) => name.endsWith(".zeb")).sort();
    let damaged = 0;
    for (const name of names) {
        const image = path.join(images, name);
        await openfile(page, image);
        const want = native(image);
        samebytes(bytesof(await listingtext(page)), want.stdout, `image ${name}`);
        const status = await statustext(page);
        const error = status[0] === "korvel: error: parser error!!!";
        check(error === (want.status === 252), `image ${name}: the program exits with ${want.status}, ` +
            `the page says ${JSON.stringify(status[0])}`);
        damaged += error ? 1 : 0;
        await checklinks(page, `image ${name}`);
    }
    check(names.length >= 200, `at least 200 random images, found ${names.length}`);
    check(damaged > 0 && damaged < names.length, `both damaged and sound images among them (${damaged} damaged)`);
    return { images: names.length, damaged };
}

// Waits for the frames that a real scroll takes to reach the page.
const frames = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

// A large listing: the same text however it is scrolled, with only the lines
// near the screen in the page; the search's matches, tabs matched by blanks,
// reached in both directions and round past either end.
async function scrolltest(page) {
    const image = path.join(images, "big.zeb");
    await openfile(page, image);
    const want = native(image).stdout;
    const text = want.toString("latin1");
    const lines = text.split("\n").length - 1;
    await page.$eval("#listing", (listing) => { listing.scrollTop = listing.scrollHeight / 2; });
    await frames(page);
    await page.$eval("#listing", (listing) => { listing.scrollTop = listing.scrollHeight; });
    await frames(page);
    const drawn = await page.$$eval("#text > .l", (all) => all.length);
    check(drawn > 0 && drawn < 400 && lines > 10000, `big.zeb: ${drawn} of its ${lines} lines drawn`);
    const last = await drawnline(page, lines);
    check(last?.number === lines && last.text === text.split("\n")[lines - 1] && last.visible,
        `big.zeb scrolled to the end: its last line ${lines} as drawn: ${JSON.stringify(last)}`);
    samebytes(bytesof(await listingtext(page)), want, "big.zeb, drawn a screen at a time");

    const lower = text.toLowerCase();
    const matches = [...lower.matchAll(/ld[ \t]+a,a/g)].map((match) => match.index);
    const lineof = (at) => text.slice(0, at).split("\n").length;
    const hit = () => page.evaluate(() => {
        const range = [...(CSS.highlights.get("hit") ?? [])][0];
        return { text: range?.toString(), count: document.getElementById("find-count").textContent };
    });
    await page.$eval("#listing", (listing) => { listing.scrollTop = 0; });
    // Typed as a person types it, a blank where the listing has a tab.
    await page.click("#search");
    await page.keyboard.type("LD a,a");
    await page.waitForFunction(() => !document.getElementById("find-count").textContent.includes("\u2026"));
    await page.click("#find-previous");
    const back = await hit();
    const backline = await drawnline(page, lineof(matches[matches.length - 1]));
    check(back.text === "ld\ta,a" && back.count === `${matches.length.toLocaleString("en")} of ${matches.length.toLocaleString("en")}` &&
        backline?.visible && backline.landed && backline.number === lineof(matches[matches.length - 1]),
        `big.zeb: Previous from the start goes round to the last match, on line ${lineof(matches[matches.length - 1])}: ` +
        `${JSON.stringify(back)} ${JSON.stringify(backline)}`);
    await page.click("#find-next");
    const round = await hit();
    check(round.count === `1 of ${matches.length.toLocaleString("en")}` && (await drawnline(page, lineof(matches[0])))?.landed,
        `big.zeb: Next from the last match goes round to the first: ${JSON.stringify(round)}`);
    await page.click("#find-next");
    const second = await hit();
    check(second.text === "ld\ta,a" && second.count === `2 of ${matches.length.toLocaleString("en")}` &&
        (await drawnline(page, lineof(matches[1])))?.landed,
        `big.zeb: Next goes on to the second match, on line ${lineof(matches[1])}: ${JSON.stringify(second)}`);
    // A query found many times a line: the last match is found again among
    // the others of its line.
    const dense = [...lower.matchAll(/d/g)];
    const lastdense = dense[dense.length - 1].index;
    const lastline = lineof(lastdense);
    await page.$eval("#search", (input) => { input.value = "D"; input.dispatchEvent(new Event("input")); });
    await page.waitForFunction(() => !document.getElementById("find-count").textContent.includes("\u2026"));
    await page.click("#find-previous");
    const column = await page.evaluate(() => {
        const range = [...(CSS.highlights.get("hit") ?? [])][0];
        const line = range?.startContainer.parentElement.closest(".l");
        if (line === undefined || line === null) {
            return -1;
        }
        const before = document.createRange();
        before.setStart(line, 0);
        before.setEnd(range.startContainer, range.startOffset);
        return before.toString().length;
    });
    const lastcount = (await hit()).count;
    check(lastcount === `${dense.length.toLocaleString("en")} of ${dense.length.toLocaleString("en")}` &&
        column === lastdense - text.lastIndexOf("\n", lastdense) - 1 && (await drawnline(page, lastline))?.landed,
        `big.zeb: Previous from the start lands on the last "d", line ${lastline}: ${lastcount}, column ${column}`);
    // The count is what the query's pattern finds in the program's text:
    // characters but for case, a run of blanks for a run of tabs and spaces,
    // at either end too, and characters that a pattern would read as its own.
    for (const query of ["Ld A,A", " a", "a,a ", " ", "(", "+", "[a", "zz\tno such"]) {
        const pattern = query.split(/[ \t]+/).map((part) => part.replace(/[\\^$.*+?()[\]{}|]/g, "\\$&")).join("[ \t]+");
        const want = [...text.matchAll(new RegExp(pattern, "gi"))].length;
        await page.$eval("#search", (input, value) => { input.value = value; input.dispatchEvent(new Event("input")); }, query);
        await page.waitForFunction(() => !document.getElementById("find-count").textContent.includes("\u2026"));
        const shown = await page.$eval("#find-count", (counted) => counted.textContent);
        check(shown === (want === 0 ? "no match" : `${want.toLocaleString("en")} ${want === 1 ? "match" : "matches"}`),
            `big.zeb: Find ${JSON.stringify(query)} counts ${JSON.stringify(shown)}, the program's text has ${want}`);
    }
    await page.$eval("#search", (input) => { input.value = ""; input.dispatchEvent(new Event("input")); });
}

// An image above the size that the page keeps in its file (lowered here
// through window.korvelPagedSize), read a page of 1 MiB at a time into a
// cache of 8: sum.zeb's records over and over, some 10 MiB, and the same with
// cut.zeb's malformed record halfway. Its status and names are those of the
// same file opened whole, and its lines, a jump far down and Back, Find's
// counts and the saved listing those of the program; a file cut short while
// it is shown leaves nothing shown and says so.
async function pagedtest(page, downloads) {
    const dir = fs.mkdtempSync(path.join(out, "paged-"));
    const sum = fs.readFileSync(path.join(examples, "sum.zeb"));
    let terminator = sum.length - 1;
    while ((sum[terminator] & 0x7f) !== 0) {
        terminator -= sum[terminator] & 0x7f;
    }
    const records = sum.subarray(terminator + 1);
    const copies = Math.ceil(5 * 1048576 / records.length);
    const half = Array(copies).fill(records);
    const sound = Buffer.concat([sum.subarray(0, terminator + 1), ...half, ...half]);
    // cut.zeb's third record (damagedtest) is refused.
    const cut = fs.readFileSync(path.join(images, "cut.zeb"));
    let header = cut.length - 1;
    for (let k = 0; k < 2; ++k) {
        header -= cut[header] & 0x7f;
    }
    const refused = cut.subarray(header + 1 - (cut[header] & 0x7f), header + 1);
    const broken = Buffer.concat([sum.subarray(0, terminator + 1), ...half, refused, ...half]);
    const paged = (size) => page.evaluate((value) => { window.korvelPagedSize = value; }, size);
    for (const [name, bytes] of [["paged.zeb", sound], ["pagedcut.zeb", broken]]) {
        const image = path.join(dir, name);
        fs.writeFileSync(image, bytes);
        const want = native(image).stdout;
        const text = want.toString("latin1");
        const lines = text.split("\n").length - (text.endsWith("\n") ? 1 : 0);
        await paged(undefined);
        await openfile(page, image);
        const whole = { status: await statustext(page), names: await page.$$eval("#symbols button", (all) => all.length) };
        await paged(1048576);
        await openfile(page, image);
        const shown = { status: await statustext(page), names: await page.$$eval("#symbols button", (all) => all.length) };
        check(JSON.stringify(shown) === JSON.stringify(whole) && whole.names > 0,
            `${name} held in its file: ${JSON.stringify(shown)}, opened whole ${JSON.stringify(whole)}`);
        // Far down through the line field, and Back to the top.
        const far = Math.floor(lines * 0.9);
        await page.$eval("#goto-line", (input, value) => { input.value = value; }, String(far));
        await page.click("#goto-go");
        await page.waitForFunction((line) => document.querySelector("#text .l.landed") !== null &&
            document.getElementById("gutter").textContent.split("\n").includes(String(line)), {}, far);
        const landed = await drawnline(page, far);
        check(landed?.landed && landed.visible && landed.text === text.split("\n")[far - 1],
            `${name}: the jump to line ${far}: ${JSON.stringify(landed)}`);
        await page.evaluate(() => new Promise((resolve) => {
            window.addEventListener("popstate", resolve, { once: true });
            history.back();
        }));
        await page.waitForFunction(() => document.getElementById("gutter").textContent.startsWith("1\n"));
        const first = await drawnline(page, 1);
        check(first?.visible && first.text === text.split("\n")[0], `${name}: Back to line 1: ${JSON.stringify(first)}`);
        const query = "LD hl";
        const count = [...text.matchAll(/ld[ \t]+hl/gi)].length;
        await page.$eval("#search", (input, value) => { input.value = value; input.dispatchEvent(new Event("input")); }, query);
        await page.waitForFunction(() => !document.getElementById("find-count").textContent.includes("\u2026"));
        const counted = await page.$eval("#find-count", (element) => element.textContent);
        check(counted === `${count.toLocaleString("en")} matches`, `${name}: Find ${query}: ${counted}, the program's ${count}`);
        await page.click("#find-previous");
        await page.waitForFunction(() => document.querySelector("#text .l.landed") !== null &&
            document.getElementById("find-count").textContent.includes(" of "));
        check(await page.$eval("#find-count", (element) => element.textContent) ===
            `${count.toLocaleString("en")} of ${count.toLocaleString("en")}`, `${name}: Previous lands on the last match`);
        await page.$eval("#search", (input) => { input.value = ""; input.dispatchEvent(new Event("input")); });
        await page.click("#save-listing");
        const saved = await waitfordownload(downloads, `${path.basename(name, ".zeb")}.asm`);
        check(saved !== null, `${name}: Save listing downloads its listing`);
        if (saved !== null) {
            samebytes(saved, want, `${name}: the saved listing`);
        }
    }
    // Save image takes the image whole from its file for the encoder: a
    // listing not edited saves as the image's own bytes.
    const small = path.join(dir, "pagedsmall.zeb");
    fs.writeFileSync(small, Buffer.concat([sum.subarray(0, terminator + 1), ...half.slice(0, 2000)]));
    await paged(65536);
    await openfile(page, small);
    await page.click("#save-image");
    check((await waitfordownload(downloads, "pagedsmall.zeb"))?.equals(fs.readFileSync(small)),
        "pagedsmall.zeb held in its file: Save image saves its bytes");
    await paged(1048576);
    // The file cut short on disk: the next read of a page not at hand fails.
    const gone = path.join(dir, "gone.zeb");
    fs.writeFileSync(gone, sound);
    await openfile(page, gone);
    const lines = native(gone).stdout.toString("latin1").split("\n").length - 1;
    fs.truncateSync(gone, 4096);
    for (const part of [0.15, 0.05, 0.25, 0.5, 0.95]) {
        await page.$eval("#goto-line", (input, value) => { input.value = value; }, String(Math.floor(lines * part)));
        await page.click("#goto-go");
        await frames(page);
        if (await page.$eval("#save-listing", (button) => button.disabled)) {
            break;
        }
    }
    await page.$eval("#goto-line", (input) => { input.value = ""; });
    await page.waitForFunction(() => document.getElementById("save-listing").disabled);
    const status = await statustext(page);
    check(status[0] === "korvel: error: source file read error!!!" && status[1]?.startsWith("gone.zeb: "),
        `a file cut short while it is shown: ${JSON.stringify(status)}`);
    await paged(undefined);
}

function korvelencode(args, dir) {
    const run = spawnSync(path.join(path.dirname(korvel), "korvel-encode"), args, { cwd: dir });
    return { stderr: run.stderr.toString("latin1"), status: run.status };
}

// An image made by korvel-encode of aLines, in aDir as aName.
function encoded(dir, name, lines) {
    fs.writeFileSync(path.join(dir, `${name}.asm`), Buffer.from(`${lines.join("\n")}\n`, "latin1"));
    const run = korvelencode(["-o", `${name}.zeb`, `${name}.asm`], dir);
    check(run.status === 0, `korvel-encode makes ${name}.zeb: ${run.stderr}`);
    return path.join(dir, `${name}.zeb`);
}

// The number beside each line is its line number, wherever the listing is
// scrolled or a jump lands (a link, Ctrl+G, Enter in the names filter), and
// Back returns from a jump. jump.zeb's lines 1 and 2 lead to labels on
// lines 49 and 2900; its other lines differ, so that a line drawn in the
// wrong place shows.
async function linenumbertest(page) {
    const dir = fs.mkdtempSync(path.join(out, "jump-"));
    const source = ["\tjp\tTARGET", "\tjp\tFAR", ...Array(46).fill("\tnop"), "TARGET\tret"];
    for (let n = 50; n <= 3000; ++n) {
        source.push(n === 2900 ? "FAR\tnop" : `\tdw\t${n}`);
    }
    source.push("\tend");
    const image = encoded(dir, "jump", source);
    const lines = native(image).stdout.toString("latin1").split("\n").slice(0, -1);
    check(lines.length === 3001 && lines[48] === "TARGET\tret", `jump.zeb lists as its source: ${lines.length} lines`);
    await openfile(page, image);
    const height = await page.$eval("#listing", (listing) => parseFloat(getComputedStyle(listing).lineHeight));
    const beside = async (line, what, landed) => {
        const drawn = await drawnline(page, line);
        check(drawn !== null && drawn.number === line && drawn.text === lines[line - 1] && drawn.visible &&
            (landed === undefined || drawn.landed === landed),
        `${what}: line ${line} as drawn: ${JSON.stringify(drawn)}, the program's ${JSON.stringify(lines[line - 1])}`);
    };
    // Scrolled, as a wheel or the scroll bar moves it.
    for (const line of [48, 49, 176, 2900, lines.length]) {
        await page.$eval("#listing", (listing, top) => { listing.scrollTop = top; }, (line - 1) * height);
        await frames(page);
        await beside(line, `scrolled to line ${line}`);
    }
    await page.$eval("#listing", (listing) => { listing.scrollTop = 0; });
    await frames(page);
    // A link to a label on line 49, and Back to where it was followed.
    await page.click("#text a.sym[href='#L49']");
    await beside(49, "the link to TARGET", true);
    check(await page.evaluate(() => document.activeElement.textContent) === "TARGET", "the link focuses its label");
    await page.click("#text a.sym[href='#L2900']");
    await beside(2900, "the link to FAR", true);
    await page.evaluate(() => new Promise((resolve) => {
        window.addEventListener("popstate", resolve, { once: true });
        history.back();
    }));
    // The click scrolled line 2 into view: Back returns there.
    await beside(2, "Back from FAR");
    await page.evaluate(() => new Promise((resolve) => {
        window.addEventListener("popstate", resolve, { once: true });
        history.back();
    }));
    await beside(1, "Back from TARGET");
    // Ctrl+G, and : outside a field, take a line number.
    await page.keyboard.down("Control");
    await page.keyboard.press("g");
    await page.keyboard.up("Control");
    check(await page.evaluate(() => document.activeElement.id) === "goto-line", "Ctrl+G focuses the line field");
    await page.keyboard.type("176\n");
    await beside(176, "Ctrl+G 176", true);
    await page.focus("#listing");
    await page.keyboard.type(":");
    check(await page.evaluate(() => document.activeElement.id) === "goto-line", ": focuses the line field");
    await page.keyboard.type("3001\n");
    await beside(3001, ": 3001", true);
    await page.keyboard.type(":5000\n");
    check((await statustext(page))[0].includes("from 1 to 3,001"), "a line past the end is refused");
    // / and Ctrl+F focus Find.
    for (const keys of [["/"], ["Control", "f"]]) {
        await page.focus("#listing");
        for (const key of keys.slice(0, -1)) {
            await page.keyboard.down(key);
        }
        await page.keyboard.press(keys[keys.length - 1]);
        for (const key of keys.slice(0, -1)) {
            await page.keyboard.up(key);
        }
        check(await page.evaluate(() => document.activeElement.id) === "search", `${keys.join("+")} focuses Find`);
    }
    // Enter in the names filter goes to the first name shown.
    await page.$eval("#symbol-filter", (input) => { input.value = ""; });
    await page.focus("#symbol-filter");
    await page.keyboard.type("fa\n");
    await beside(2900, "Enter in the filter after fa", true);
    fs.rmSync(dir, { recursive: true, force: true });
}

// A damaged image: where the listing stopped, and the saved listing.
async function damagedtest(page, downloads) {
    const image = path.join(images, "cut.zeb");
    await openfile(page, image);
    const bytes = fs.readFileSync(image);
    // Its first two records take 3 and 4 bytes from the end of the image; the
    // third, whose prefix combination is refused, stops the listing.
    let header = bytes.length - 1;
    for (let k = 0; k < 2; ++k) {
        header -= bytes[header] & 0x7f;
    }
    const status = await statustext(page);
    check(status[0] === "korvel: error: parser error!!!", `cut.zeb: status ${JSON.stringify(status)}`);
    check(status[1]?.includes(`line record 3,`) && status[1]?.includes(`offset ${header.toLocaleString("en")} `),
        `cut.zeb: the status gives record 3 at offset ${header}: ${JSON.stringify(status[1])}`);
    const want = native(image).stdout;
    samebytes(bytesof(await listingtext(page)), want, "cut.zeb");
    await page.click("#save-listing");
    const saved = await waitfordownload(downloads, "cut.asm");
    check(saved !== null, "cut.zeb: Save listing downloads cut.asm");
    if (saved !== null) {
        samebytes(saved, want, "cut.zeb: the saved listing");
    }
    // A sound image with control bytes in its text, saved too.
    const control = path.join(images, "controlbytes.zeb");
    await openfile(page, control);
    await page.click("#save-listing");
    const savedcontrol = await waitfordownload(downloads, "controlbytes.asm");
    check(savedcontrol !== null && savedcontrol.equals(native(control).stdout),
        "controlbytes.zeb: the saved listing is the program's");
}

// A click on a symbol lands on its label: scrolled into view and focused.
async function symboltest(page) {
    await openfile(page, path.join(examples, "sum.zeb"));
    const link = await page.$("#listing a.sym[href]");
    const name = await link.evaluate((a) => a.textContent);
    await link.click();
    const landed = await page.evaluate(() => {
        const focused = document.activeElement;
        const listing = document.getElementById("listing").getBoundingClientRect();
        const box = focused.getBoundingClientRect();
        const line = focused.closest(".l");
        return {
            label: focused.classList.contains("label"), text: focused.textContent,
            start: line !== null && line.firstChild === focused, landed: line?.classList.contains("landed"),
            visible: box.top >= listing.top && box.bottom <= listing.bottom,
        };
    });
    check(landed.label && landed.text === name && landed.start && landed.landed && landed.visible,
        `a click on ${name} lands on its label: ${JSON.stringify(landed)}`);
    // The symbols panel filters, and its entry leads to the label too.
    await page.type("#symbol-filter", name.slice(0, 3));
    const shown = await page.$$eval("#symbols button", (buttons) => buttons.map((b) => b.textContent));
    check(shown.includes(name) && shown.every((each) => each.includes(name.slice(0, 3))),
        `the filter ${name.slice(0, 3)} shows ${JSON.stringify(shown)}`);
    await page.$eval("#symbol-filter", (input) => { input.value = ""; input.dispatchEvent(new Event("input")); });
    // Search: each hit in turn, highlighted.
    await page.type("#search", name.toLowerCase());
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    const hit = await page.evaluate(() => {
        const range = [...(CSS.highlights.get("hit") ?? [])][0];
        return { text: range?.toString(), count: document.getElementById("find-count").textContent };
    });
    check(hit.text === name && /^2 of \d+$/.test(hit.count), `search for ${name}: ${JSON.stringify(hit)}`);
    await page.$eval("#search", (input) => { input.value = ""; input.dispatchEvent(new Event("input")); });
}

// Tab reaches every control, each with a label and a visible focus.
async function keyboardtest(browser, seen) {
    // A page of its own: in Firefox a download takes the focus from the
    // window that saved it.
    const page = await openpage(browser, seen);
    await page.setViewport({ width: 1280, height: 900 });
    await openfile(page, path.join(examples, "sum.zeb"));
    // From the top of the page, where a person starts.
    await page.evaluate(() => document.activeElement?.blur());
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.mouse.click(1, 1);
    const reached = new Set();
    for (let i = 0; i < 40; ++i) {
        await page.keyboard.press("Tab");
        const focus = await page.evaluate(() => {
            const element = document.activeElement;
            const style = getComputedStyle(element);
            return { id: element.id || element.closest("[id]")?.id, tag: element.tagName, outline: style.outlineStyle,
                visible: element.matches(":focus-visible"), focused: document.hasFocus() };
        });
        // Past the last control the focus leaves the page for the browser's own.
        if (focus.tag === "BODY") {
            continue;
        }
        reached.add(focus.id);
        check(focus.outline !== "none", `Tab to ${focus.tag} in #${focus.id}: no visible focus (${JSON.stringify(focus)})`);
    }
    for (const id of ["image", "save-listing", "edit", "save-image", "save-tape", "search", "find-previous",
        "find-next", "symbol-filter", "symbols", "listing"]) {
        check(reached.has(id), `Tab reaches #${id}`);
    }
    const unlabelled = await page.evaluate(() => [...document.querySelectorAll("input, button")]
        .filter((control) => (control.labels?.length ?? 0) === 0 && control.textContent.trim() === "")
        .map((control) => control.id));
    check(unlabelled.length === 0, `controls without a label: ${unlabelled.join(", ")}`);

    // A table of 3,000 names: the listing and the names a few keys apart, the
    // skip link at the start of the page, and the arrows in the names.
    const dir = fs.mkdtempSync(path.join(out, "keys-"));
    const names = [];
    for (let n = 0; n < 3000; ++n) {
        names.push(`N${String(n).padStart(4, "0")}\tjp\tN${String((n + 1) % 3000).padStart(4, "0")}`);
    }
    names.push("\tend");
    await openfile(page, encoded(dir, "names", names));
    const presses = async (from, key, to) => {
        await page.focus(from);
        for (let n = 1; n <= 10; ++n) {
            const shift = key.startsWith("Shift+");
            if (shift) {
                await page.keyboard.down("Shift");
            }
            await page.keyboard.press(shift ? key.slice(6) : key);
            if (shift) {
                await page.keyboard.up("Shift");
            }
            if (await page.evaluate((id) => document.activeElement.id === id || document.activeElement.closest(`#${id}`) !== null, to)) {
                return n;
            }
        }
        return Infinity;
    };
    const keys = {
        "the filter to the listing": await presses("#symbol-filter", "Shift+Tab", "listing"),
        "the listing to the names": await presses("#listing", "Tab", "symbols"),
        "the names to the filter": await presses("#symbols button", "Shift+Tab", "symbol-filter"),
    };
    check(Object.values(keys).every((n) => n <= 3), `Tab presses between the parts with 3,000 names: ${JSON.stringify(keys)}`);
    await page.focus("#symbols button");
    for (const key of ["ArrowDown", "ArrowDown", "End", "ArrowUp"]) {
        await page.keyboard.press(key);
    }
    check(await page.evaluate(() => document.activeElement.textContent) === "N2998", "the arrows move through the names");
    await page.keyboard.press("Enter");
    check(await page.evaluate(() => document.activeElement.textContent) === "N2998" &&
        (await drawnline(page, 2999))?.landed, "Enter on a name lands on its label");
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.focus("#skip");
    check(await page.$eval("#skip", (link) => link.getBoundingClientRect().top >= 0), "the skip link shows when focused");
    await page.keyboard.press("Enter");
    check(await page.evaluate(() => document.activeElement.id) === "listing", "the skip link leads to the listing");
    fs.rmSync(dir, { recursive: true, force: true });
    await page.close();
}

// The files of a tape as the page shows them, each row's cells.
const tapefiles = (page) => page.$$eval("#files > *", (items) => items.map((item) => ({
    cells: [...item.querySelectorAll("span")].map((cell) => cell.textContent),
    current: item.querySelector("button")?.getAttribute("aria-current") === "true",
})));

// Each row as korvel-tape list gives it: N, NAME, TYPE, LENGTH, START, CHECK
// and IMAGE (the offsets are not shown).
function listedfiles(listing) {
    return listing.toString("latin1").split("\n").slice(1, -1).map((line) => {
        const fields = line.trim().split(/ +/);
        if (fields.length === 8) {
            fields.splice(4, 0, "");
        }
        return [fields[0], fields[4], fields[3], ...fields.slice(5)];
    });
}

async function checktape(page, dir, name, what) {
    const listed = korveltape(["list", name], dir);
    const files = await tapefiles(page);
    const want = listedfiles(listed.stdout);
    check(JSON.stringify(files.map((file) => file.cells)) === JSON.stringify(want),
        `${what}: the files ${JSON.stringify(files.map((file) => file.cells))}, korvel-tape lists ${JSON.stringify(want)}`);
    return { files, listed };
}

// A tape of several files: the files as korvel-tape lists them, the first
// source image opened by itself, the others a click away, as .tap and .tzx;
// a tape cut short and a tape without a source image.
async function tapetest(page, downloads) {
    const dir = fs.mkdtempSync(path.join(out, "tape-"));
    fs.writeFileSync(path.join(dir, "junk.bin"), "NOT A SOURCE IMAGE");
    const parts = [["junk.bin", "junk", "40000"], [path.join(examples, "sum.zeb"), "sum", "32768"],
        [path.join(examples, "sprite.zeb"), "sprite", "49152"]];
    for (const [image, name, start] of parts) {
        korveltape(["wrap", image, "--name", name, "--start", start, "-o", `${name}.tap`], dir);
    }
    const several = path.join(dir, "several.tap");
    fs.writeFileSync(several, Buffer.concat(parts.map(([, name]) => fs.readFileSync(path.join(dir, `${name}.tap`)))));
    spawnSync("tapeconv", ["several.tap", "several.tzx"], { cwd: dir });
    check(fs.existsSync(path.join(dir, "several.tzx")), "tapeconv makes several.tzx");
    for (const name of ["several.tap", "several.tzx"]) {
        await openfile(page, path.join(dir, name));
        const { files } = await checktape(page, dir, name, name);
        check(files.length === 3 && files[1].current && !files[0].current, `${name}: file 2 is the one opened`);
        samebytes(bytesof(await listingtext(page)), native(path.join(examples, "sum.zeb")).stdout, `${name}: file 2`);
        const status = await statustext(page);
        check(status[0] === `${name}, file 2 (sum): 17 lines listed, 5 symbols.`, `${name}: status ${JSON.stringify(status)}`);
    }
    // Save tape of file 2 unedited: the tape as it was.
    await page.click("#save-tape");
    const again = await waitfordownload(downloads, "several.tzx");
    fs.rmSync(path.join(downloads, "several.tzx"), { force: true });
    check(again !== null && again.equals(fs.readFileSync(path.join(dir, "several.tzx"))),
        "file 2 of several.tzx saved unedited as a tape is several.tzx");
    // A click on another file lists it; the saved listing is that file's.
    const rows = await page.$$("#files button");
    await listedafter(page, () => rows[2].click());
    samebytes(bytesof(await listingtext(page)), native(path.join(examples, "sprite.zeb")).stdout, "several.tzx: file 3 by a click");
    await page.click("#save-listing");
    const saved = await waitfordownload(downloads, "several-3.asm");
    check(saved !== null && saved.equals(native(path.join(examples, "sprite.zeb")).stdout),
        "several.tzx: file 3's saved listing is the program's");
    // The rows are one stop of Tab; the arrows move among them, Enter lists.
    await page.focus("#files button[aria-current='true']");
    await page.keyboard.press("ArrowUp");
    const keyed = await page.evaluate(() => [document.activeElement.dataset.file,
        [...document.querySelectorAll("#files button")].filter((b) => b.tabIndex === 0).length]);
    check(keyed[0] === "1" && keyed[1] === 1, `ArrowUp moves from file 3 to file 2, one row in the Tab order: ${JSON.stringify(keyed)}`);
    // The file that is no image lists as korvel lists its data.
    korveltape(["extract", "several.tap", "1", "-o", "junk.zeb"], dir);
    await listedafter(page, () => rows[0].click());
    const junk = native(path.join(dir, "junk.zeb"));
    samebytes(bytesof(await listingtext(page)), junk.stdout, "several.tzx: file 1 by a click");
    check((await statustext(page))[0] === "korvel: error: parser error!!!" && junk.status === 252,
        "several.tzx: file 1 is a parser error, as for the program");

    // File 2 edited and renamed: the tape saved holds the image korvel-encode
    // makes of the edit in file 2, under the new name, and every byte of the
    // other files as they were.
    for (const name of ["several.tap", "several.tzx"]) {
        await openfile(page, path.join(dir, name));
        const listing = native(path.join(examples, "sum.zeb")).stdout.toString("latin1");
        const edited = listing.replace("COUNT\tequ\t5", "COUNT\tequ\t4");
        await page.click("#edit");
        await setedited(page, edited);
        await page.$eval("#tape-name", (input) => { input.value = "summed"; });
        await page.click("#save-tape");
        const replaced = await waitfordownload(downloads, name);
        fs.rmSync(path.join(downloads, name), { force: true });
        if (!check(replaced !== null, `${name}: Save tape of file 2 edited saves ${name}`)) {
            continue;
        }
        fs.writeFileSync(path.join(dir, `replaced-${name}`), replaced);
        fs.writeFileSync(path.join(dir, "edited.asm"), Buffer.from(edited, "latin1"));
        korvelencode(["--like", path.join(examples, "sum.zeb"), "-o", "edited.zeb", "edited.asm"], dir);
        const extracted = korveltape(["extract", `replaced-${name}`, "2"], dir);
        check(extracted.status === 0 && extracted.stdout.equals(fs.readFileSync(path.join(dir, "edited.zeb"))),
            `${name}: file 2 of the tape saved is korvel-encode --like's image of the edit`);
        const rows = listedfiles(korveltape(["list", `replaced-${name}`], dir).stdout);
        const offsets = korveltape(["list", name], dir).stdout.toString("latin1").split("\n").slice(1, -1)
            .map((line) => Number(line.trim().split(/ +/)[1]));
        const original = fs.readFileSync(path.join(dir, name));
        check(rows.length === 3 && rows[1][1] === "summed" && rows[1][4] === "32768" &&
            replaced.subarray(0, offsets[1]).equals(original.subarray(0, offsets[1])) &&
            replaced.subarray(replaced.length - (original.length - offsets[2])).equals(original.subarray(offsets[2])),
        `${name}: file 2 renamed, the other files' bytes kept: ${JSON.stringify(rows)}`);
    }

    // Cut inside the last file's data: the files before it, and the fault as
    // korvel-tape reports it (a .tap cut short is no tape at all).
    const bytes = fs.readFileSync(path.join(dir, "several.tzx"));
    fs.writeFileSync(path.join(dir, "cut.tzx"), bytes.subarray(0, bytes.length - 50));
    await openfile(page, path.join(dir, "cut.tzx"));
    const { listed } = await checktape(page, dir, "cut.tzx", "cut.tzx");
    const status = await statustext(page);
    check(listed.status === 1 && status[status.length - 1] === listed.stderr.trim(),
        `cut.tzx: the page says ${JSON.stringify(status)}, korvel-tape ${JSON.stringify(listed.stderr)}`);
    samebytes(bytesof(await listingtext(page)), native(path.join(examples, "sum.zeb")).stdout, "cut.tzx: file 2");
    await page.screenshot({ path: path.join(out, "korvel-tape.png") });
    // On a phone each value but the number and the name shows its column's
    // title before it.
    await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 2 });
    const titled = await page.$$eval("#files .file > span", (cells) => cells
        .filter((cell) => !cell.matches(".n, .name"))
        .map((cell) => [cell.dataset.title, getComputedStyle(cell, "::before").content]));
    // Firefox gives the rule's value, Chromium the text it comes to.
    check(titled.length === 3 * 5 && titled.every(([title, content]) => content === `"${title} "` ||
        (title !== undefined && content === "attr(data-title) \" \"")),
        `the tape's rows on a phone keep their titles: ${JSON.stringify(titled.slice(0, 5))}`);
    await page.screenshot({ path: path.join(out, "korvel-tape-phone.png") });
    await page.setViewport({ width: 1280, height: 900, deviceScaleFactor: 1 });

    // No source image on it: nothing listed, nothing to save.
    await openfile(page, path.join(dir, "junk.tap"));
    await checktape(page, dir, "junk.tap", "junk.tap");
    const nothing = await page.evaluate(() => ({
        text: document.getElementById("listing").textContent,
        save: document.getElementById("save-listing").disabled,
        status: document.getElementById("status").textContent,
    }));
    check(nothing.text === "" && nothing.save && nothing.status.startsWith("junk.tap: 1 file, which does not pass"),
        `junk.tap: ${JSON.stringify(nothing)}`);
    // An image after a tape hides the tape's files.
    await openfile(page, path.join(examples, "sum.zeb"));
    check(await page.$eval("#tape", (section) => section.hidden), "an image after a tape hides the tape's files");
    // A name with a space inside and a backslash: the row shows it escaped as
    // korvel-tape lists it, the tape's name field its bytes.
    korveltape(["wrap", path.join(examples, "sum.zeb"), "--name", "s m\\x", "--start", "32768", "-o", "named.tap"], dir);
    await openfile(page, path.join(dir, "named.tap"));
    const { files: named } = await checktape(page, dir, "named.tap", "named.tap");
    await page.click("#edit");
    const field = await page.$eval("#tape-name", (input) => input.value);
    check(named.length === 1 && field === "s m\\x", `named.tap: the tape's name field holds ${JSON.stringify(field)}`);
    await page.click("#edit");
    // A quote, a control byte and a byte above 0x7E in the header's name (its
    // first four bytes, the header's checksum made again): listed as
    // korvel-tape lists them, the field holding the bytes themselves.
    const odd = fs.readFileSync(path.join(dir, "named.tap"));
    odd.set([0x22, 0x01, 0xe9, 0x5c], 4);
    odd[20] = odd.subarray(2, 20).reduce((sum, byte) => sum ^ byte, 0);
    fs.writeFileSync(path.join(dir, "odd.tap"), odd);
    await openfile(page, path.join(dir, "odd.tap"));
    const { files: oddfiles } = await checktape(page, dir, "odd.tap", "odd.tap");
    await page.click("#edit");
    const oddfield = await page.$eval("#tape-name", (input) => input.value);
    check(oddfiles.length === 1 && oddfield === "\"\u0001\u00e9\\x",
        `odd.tap: the tape's name field holds ${JSON.stringify(oddfield)}`);
    await page.click("#edit");
    fs.rmSync(dir, { recursive: true, force: true });
}

// Nothing saved: no file of that name appears in the downloads.
async function nodownload(downloads, name) {
    await new Promise((resolve) => setTimeout(resolve, 500));
    return !fs.existsSync(path.join(downloads, name));
}

async function setedited(page, text) {
    await page.$eval("#editor", (editor, value) => {
        editor.value = value;
        editor.dispatchEvent(new Event("input"));
    }, text);
}

// Editing: the listing unedited saves as the image itself; an edited one, a
// line in the listing's layout and one written as in a source, saves as an
// image that lists as the edited text (the second line in its normal form)
// and is the image that korvel-encode --like makes of that text; a line that
// no mode reads is an error at its line and nothing is saved; Save tape wraps
// the image as korvel-tape does.
async function edittest(page, downloads) {
    const dir = fs.mkdtempSync(path.join(out, "edit-"));
    const sum = path.join(examples, "sum.zeb");
    const take = async (name) => {
        const bytes = await waitfordownload(downloads, name);
        fs.rmSync(path.join(downloads, name), { force: true });
        return bytes;
    };
    await openfile(page, sum);
    await page.click("#save-image");
    const unedited = await take("sum.zeb");
    check(unedited !== null && unedited.equals(fs.readFileSync(sum)), "sum.zeb unedited saves as its own bytes");

    await page.click("#edit");
    check(await page.$eval("#editor", (editor) => !editor.closest("[hidden]") && editor === document.activeElement),
        "Edit listing shows the text to edit, focused");
    const listing = native(sum).stdout.toString("latin1");
    const source = "        inc   B    ; again";
    const edited = listing.replace("\txor\ta\t\t\t;a = 0\n", `\txor\tb\t\t\t;b = 0\n${source}\n`);
    check(edited !== listing, "the edit applies to sum.zeb's listing");
    fs.writeFileSync(path.join(dir, "source.asm"), `${source}\n`);
    korvelencode(["--edit", "-o", "source.zeb", "source.asm"], dir);
    const normal = native(path.join(dir, "source.zeb")).stdout.toString("latin1");
    check(normal === "\tinc\tb\t\t\t; again\n", `the source line's normal form: ${JSON.stringify(normal)}`);
    const expected = edited.replace(`${source}\n`, normal);
    await setedited(page, edited);
    await page.click("#save-image");
    const saved = await take("sum.zeb");
    check(saved !== null, "the edited listing saves as sum.zeb");
    if (saved !== null) {
        fs.writeFileSync(path.join(dir, "saved.zeb"), saved);
        samebytes(native(path.join(dir, "saved.zeb")).stdout, Buffer.from(expected, "latin1"),
            "the saved image lists as the edited text");
        fs.writeFileSync(path.join(dir, "expected.asm"), Buffer.from(expected, "latin1"));
        korvelencode(["--like", sum, "-o", "oracle.zeb", "expected.asm"], dir);
        samebytes(saved, fs.readFileSync(path.join(dir, "oracle.zeb")), "the saved image is korvel-encode --like's");
    }
    const status = await statustext(page);
    check(status.some((line) => line.includes("saved in korvel's layout")), `the status names the normalised line: ${JSON.stringify(status)}`);

    // Save tape: the name and load address given, the image wrapped.
    await page.$eval("#tape-name", (input) => { input.value = "summed"; });
    await page.$eval("#tape-start", (input) => { input.value = "#8000"; });
    await page.click("#save-tape");
    const wrapped = await take("sum.tap");
    korveltape(["wrap", "saved.zeb", "--name", "summed", "--start", "32768", "-o", "oracle.tap"], dir);
    check(wrapped !== null && wrapped.equals(fs.readFileSync(path.join(dir, "oracle.tap"))),
        "Save tape gives korvel-tape wrap's tape of the saved image");

    // An error: shown at its line, nothing saved, the caret taken there.
    const bad = `${edited}        ld   q, 5\n`;
    const badline = bad.split("\n").length - 1;
    await setedited(page, bad);
    await page.click("#save-image");
    check(await nodownload(downloads, "sum.zeb"), "a listing with an error saves nothing");
    const problems = await page.$$eval("#problems li", (items) => items.map((item) => [item.className, item.textContent]));
    check(problems.length === 1 && problems[0][0] === "error" && problems[0][1].startsWith(`sum.asm:${badline}:`),
        `the error at line ${badline}: ${JSON.stringify(problems)}`);
    await page.click("#problems button");
    await page.screenshot({ path: path.join(out, "korvel-edit.png") });
    const caret = await page.$eval("#caret", (p) => p.textContent);
    check(caret.startsWith(`Line ${badline},`), `the message leads to its line: ${caret}`);
    await page.click("#save-tape");
    check(await nodownload(downloads, "sum.tap"), "a listing with an error saves no tape either");

    // Carriage returns, NUL and 0x1A survive the editor: a line edited beside
    // them, the image saved lists as the edited bytes.
    const control = path.join(images, "controlbytes.zeb");
    await openfile(page, control);
    await page.click("#edit");
    const shown = await page.$eval("#editor", (editor) => editor.value);
    check(!shown.includes("\r") && shown.includes("\u21b5"), "the editor shows a carriage return as \u21b5");
    const controlled = native(control).stdout.toString("latin1").replace("LF\tnop", "LF\tdi");
    await setedited(page, shown.replace("LF\tnop", "LF\tdi"));
    await page.click("#save-image");
    const savedcontrol = await take("controlbytes.zeb");
    check(savedcontrol !== null, "controlbytes.zeb edited saves");
    if (savedcontrol !== null) {
        fs.writeFileSync(path.join(dir, "control.zeb"), savedcontrol);
        samebytes(native(path.join(dir, "control.zeb")).stdout, Buffer.from(controlled, "latin1"),
            "controlbytes.zeb edited lists as the edited bytes");
    }

    // 0xFF in a comment and a string: the image saved unedited is the image,
    // and edited beside them lists as the edited bytes.
    const ff = encoded(dir, "ff", ["\tnop\t\t\t;\u00ff", "\tdb\t\"\u00ff\u00fe\"", "\tend"]);
    await openfile(page, ff);
    await page.click("#save-image");
    check((await take("ff.zeb"))?.equals(fs.readFileSync(ff)), "ff.zeb unedited saves as its own bytes, 0xFF and all");
    await page.click("#edit");
    const ffedited = native(ff).stdout.toString("latin1").replace("\tnop", "\tdi");
    await setedited(page, ffedited);
    await page.click("#save-image");
    const ffsaved = await take("ff.zeb");
    if (check(ffsaved !== null, "ff.zeb edited saves")) {
        fs.writeFileSync(path.join(dir, "ffsaved.zeb"), ffsaved);
        samebytes(native(path.join(dir, "ffsaved.zeb")).stdout, Buffer.from(ffedited, "latin1"), "ff.zeb edited lists as the edited bytes");
    }
    // The caret after a tab stands on the next tab stop.
    await page.$eval("#editor", (editor) => {
        editor.focus();
        editor.setSelectionRange(1, 1);
        editor.dispatchEvent(new Event("select"));
    });
    check(await page.$eval("#caret", (p) => p.textContent) === "Line 1, column 9", "the caret after a tab is in column 9");
    // The highest load address: taken, and the image does not fit above it,
    // as korvel-tape wrap says; one past it is no address.
    await page.$eval("#tape-start", (input) => { input.value = "65535"; });
    await page.click("#save-tape");
    const wrap = korveltape(["wrap", "ffsaved.zeb", "--name", "ff", "--start", "65535", "-o", "x.tap"], dir);
    check(wrap.status === 1 && (await statustext(page))[0].includes("does not fit in memory from that load address") &&
        await nodownload(downloads, "ff.tap"), `load address 65535: ${JSON.stringify(await statustext(page))}, korvel-tape: ${wrap.stderr}`);
    await page.$eval("#tape-start", (input) => { input.value = "65536"; });
    await page.click("#save-tape");
    check((await statustext(page))[0].includes("give the load address, 0 to 65535"), "load address 65536 is refused");
    fs.rmSync(dir, { recursive: true, force: true });
}

// Axe-core's rules, on the page as it stands: no violation allowed.
async function axetest(page, what) {
    const source = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
    // Evaluated through the protocol, which the page's policy does not govern.
    await page.evaluate(source);
    const violations = await page.evaluate(async () => {
        const result = await window.axe.run(document, { resultTypes: ["violations"] });
        return result.violations.map((each) => `${each.id} (${each.nodes.map((node) => node.target.join(" ")).slice(0, 3).join(", ")})`);
    });
    check(violations.length === 0, `axe-core on ${what}: ${violations.join("; ")}`);
}

// The page's states under axe-core: empty, a listing, a tape, the editor and
// an error.
async function accessibilitytest(browser, seen) {
    const page = await openpage(browser, seen);
    await page.setViewport({ width: 1280, height: 900 });
    await axetest(page, "the empty page");
    await openfile(page, path.join(examples, "sum.zeb"));
    await axetest(page, "a listing");
    const dir = fs.mkdtempSync(path.join(out, "axe-"));
    korveltape(["wrap", path.join(examples, "sum.zeb"), "--name", "sum", "--start", "32768", "-o", "sum.tap"], dir);
    await openfile(page, path.join(dir, "sum.tap"));
    await axetest(page, "a tape");
    await page.click("#edit");
    await axetest(page, "the editor");
    await setedited(page, "\tld\tq,5\n");
    await page.click("#save-image");
    await axetest(page, "an error");
    await page.close();
    fs.rmSync(dir, { recursive: true, force: true });
}

// Choosing a file again, throwing edits away or keeping them, and what goes
// with a file: the names filter, the warnings of a tape, the save
// names and messages.
async function reopentest(page, downloads, seen) {
    const dir = fs.mkdtempSync(path.join(out, "reopen-"));
    const sum = path.join(dir, "sum.zeb");
    fs.copyFileSync(path.join(examples, "sum.zeb"), sum);
    const input = await page.$("#image");
    await listedafter(page, () => input.uploadFile(sum));
    // The filter goes with the file.
    await page.type("#symbol-filter", "zz");
    check(await page.$eval("#symbol-count", (p) => p.textContent) === "0 of 5 names", "the filter zz shows no name");
    // The same file chosen again, unchanged and then changed, is opened
    // again, without emptying the input first.
    fs.copyFileSync(path.join(examples, "sprite.zeb"), sum);
    await listedafter(page, () => input.uploadFile(sum));
    samebytes(bytesof(await listingtext(page)), native(sum).stdout, "the same file chosen again, changed");
    const filter = await page.evaluate(() => [document.getElementById("symbol-filter").value,
        document.getElementById("symbol-count").textContent]);
    check(filter[0] === "" && /^\d+ names?$/.test(filter[1]), `the filter is reset on open: ${JSON.stringify(filter)}`);

    // Edits: Show listing shows them, Save listing saves them, and another
    // open, a drop or closing the tab asks first.
    fs.copyFileSync(path.join(examples, "sum.zeb"), sum);
    await listedafter(page, () => input.uploadFile(sum));
    const listing = native(sum).stdout.toString("latin1");
    const edited = listing.replace("COUNT\tequ\t5", "COUNT\tequ\t4");
    await page.click("#edit");
    await setedited(page, edited);
    await page.click("#save-listing");
    const saved = await waitfordownload(downloads, "sum.asm");
    check(saved !== null && saved.toString("latin1") === edited, "Save listing while editing saves the edited text");
    fs.rmSync(path.join(downloads, "sum.asm"), { force: true });
    await setedited(page, edited.replace("\tret\n", "\tret\n\tnop\n"));
    const unload = () => page.evaluate(() => {
        const event = new Event("beforeunload", { cancelable: true });
        window.dispatchEvent(event);
        return event.defaultPrevented;
    });
    check(await unload(), "closing the tab with unsaved edits asks first");
    await listedafter(page, () => page.click("#edit"));
    const shown = await listingtext(page);
    check(shown === edited.replace("\tret\n", "\tret\n\tnop\n") && !(await page.$eval("#listing", (l) => l.hidden)),
        `Show listing shows the edited text: ${JSON.stringify(shown.slice(0, 80))}`);
    check(await unload(), "the edits shown as a listing are still unsaved");
    seen.dialogs.length = 0;
    seen.answer = false;
    await input.uploadFile(sum);
    await new Promise((resolve) => setTimeout(resolve, 300));
    check(seen.dialogs.length === 1 && seen.dialogs[0].startsWith("confirm:") && await listingtext(page) === shown,
        `another open asks first, and No keeps the edits: ${JSON.stringify(seen.dialogs)}`);
    seen.answer = true;
    await listedafter(page, () => input.uploadFile(sum));
    check(seen.dialogs.length === 2 && await listingtext(page) === listing && !(await unload()),
        `Yes throws the edits away and opens the file again: ${JSON.stringify(seen.dialogs)}`);

    // Tapes that korvel-tape extract warns of, with its warnings: both
    // checksums wrong; a header that misfits its data, by its length and by
    // the data block's flag, the checksums mended to match. The .tap's
    // header block has its length at 14 and its checksum at 20, the data
    // block its flag at 23.
    korveltape(["wrap", sum, "--name", "sum", "--start", "32768", "-o", "sum.tap"], dir);
    const wrapped = fs.readFileSync(path.join(dir, "sum.tap"));
    for (const [name, change] of [
        ["bad", (tape) => { tape[20] ^= 0xff; tape[tape.length - 1] ^= 0x55; }],
        ["misfit", (tape) => { tape[14] ^= 0x01; tape[20] ^= 0x01; tape[23] ^= 0x01; tape[tape.length - 1] ^= 0x01; }],
    ]) {
        const tape = Buffer.from(wrapped);
        change(tape);
        fs.writeFileSync(path.join(dir, `${name}.tap`), tape);
        const extract = korveltape(["extract", `${name}.tap`, "-o", `${name}.zeb`], dir);
        const warnings = extract.stderr.split("\n").filter((line) => line.includes("warning:"));
        await openfile(page, path.join(dir, `${name}.tap`));
        const said = (await statustext(page)).filter((line) => line.includes("warning:"));
        check(warnings.length === 2 && JSON.stringify(said) === JSON.stringify(warnings),
            `${name}.tap: the page warns ${JSON.stringify(said)}, korvel-tape extract ${JSON.stringify(warnings)}`);
    }

    // No image at all: Save image says what korvel-encode --like says.
    const png = path.join(dir, "picture.png");
    fs.writeFileSync(png, Buffer.from("89504e470d0a1a0a0000000d49484452", "hex"));
    fs.writeFileSync(path.join(dir, "empty.asm"), "");
    const like = korvelencode(["--like", "picture.png", "-o", "x.zeb", "empty.asm"], dir);
    await openfile(page, png);
    await page.click("#save-image");
    const refused = await statustext(page);
    check(like.status === 2 && refused[0] === like.stderr.trim() && await nodownload(downloads, "picture.zeb"),
        `Save image of a PNG: the page says ${JSON.stringify(refused[0])}, korvel-encode ${JSON.stringify(like.stderr)}`);

    // A name that is all extension.
    const hidden = path.join(dir, ".hidden");
    fs.copyFileSync(path.join(examples, "sum.zeb"), hidden);
    await openfile(page, hidden);
    check((await statustext(page))[0].startsWith(".hidden: 17 lines listed"), "a file named .hidden is listed");
    await page.click("#save-listing");
    check((await waitfordownload(downloads, "hidden.asm"))?.equals(native(hidden).stdout), ".hidden's listing saves as hidden.asm");
    fs.rmSync(dir, { recursive: true, force: true });
}

// A file set (.scl) of two images: the images found as korvel-find finds
// them, the first listed, the other a click away, each the bytes that
// korvel-find --cat takes out.
async function findtest(page) {
    const dir = fs.mkdtempSync(path.join(out, "find-"));
    const images = [["sum", path.join(examples, "sum.zeb"), 32768], ["sprite", path.join(examples, "sprite.zeb"), 49152]];
    const entries = [];
    const data = [];
    for (const [name, file, start] of images) {
        const bytes = fs.readFileSync(file);
        const sectors = Math.ceil(bytes.length / 256);
        const entry = Buffer.alloc(14);
        entry.write(name.padEnd(8, " "), 0, "latin1");
        entry.write("C", 8, "latin1");
        entry.writeUInt16LE(start, 9);
        entry.writeUInt16LE(bytes.length, 11);
        entry[13] = sectors;
        entries.push(entry);
        data.push(Buffer.concat([bytes, Buffer.alloc(sectors * 256 - bytes.length)]));
    }
    const body = Buffer.concat([Buffer.from("SINCLAIR", "latin1"), Buffer.from([images.length]), ...entries, ...data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32LE(body.reduce((total, byte) => (total + byte) >>> 0, 0));
    const scl = path.join(dir, "set.scl");
    fs.writeFileSync(scl, Buffer.concat([body, sum]));
    const find = (args) => spawnSync(path.join(path.dirname(korvel), "korvel-find"), args, { cwd: dir, maxBuffer: 1 << 26 });
    const found = find(["--json", "-q", "set.scl"]).stdout.toString("latin1").split("\n").filter((line) => line !== "").map((line) => JSON.parse(line));
    check(found.length === 2, `korvel-find finds the two images of set.scl: ${JSON.stringify(found)}`);
    await openfile(page, scl);
    const rows = await tapefiles(page);
    const want = found.map((each, k) => [String(k + 1), each.name, each.type, String(each.bytes), String(each.start), each.check, "zeb"]);
    check(JSON.stringify(rows.map((row) => row.cells)) === JSON.stringify(want) && rows[0].current,
        `set.scl: the rows ${JSON.stringify(rows.map((row) => row.cells))}, korvel-find's ${JSON.stringify(want)}`);
    const listed = (k) => {
        fs.writeFileSync(path.join(dir, "found.zeb"), find(["--cat", found[k].locator]).stdout);
        return native(path.join(dir, "found.zeb")).stdout;
    };
    samebytes(bytesof(await listingtext(page)), listed(0), "set.scl: the first image found");
    check((await statustext(page))[0].startsWith(`${found[0].locator}: 17 lines listed`), "the status names the image's locator");
    const buttons = await page.$$("#files button");
    await listedafter(page, () => buttons[1].click());
    samebytes(bytesof(await listingtext(page)), listed(1), "set.scl: the second image found, by a click");
    // The page goes by the bytes, not the name: the file set named as an
    // image is still searched, and an archive is named and left unopened.
    fs.copyFileSync(scl, path.join(dir, "set.zeb"));
    await openfile(page, path.join(dir, "set.zeb"));
    check(JSON.stringify((await tapefiles(page)).map((row) => row.cells)) === JSON.stringify(want),
        "set.scl named set.zeb: the same images found");
    fs.writeFileSync(path.join(dir, "set.gz"), zlib.gzipSync(fs.readFileSync(scl)));
    spawnSync("zip", ["-q", "set.zip", "set.scl"], { cwd: dir });
    for (const [name, kind] of [["set.gz", "gzip-compressed file"], ["set.zip", "ZIP archive"]]) {
        await openfile(page, path.join(dir, name));
        const status = await statustext(page);
        const text = await page.evaluate(() => document.getElementById("text").textContent);
        check(status[0] === `korvel: error: ${name}: ${kind}; this page does not open archives` &&
            status.join(" ").includes("korvel-find reads archives") && text === "",
        `${name}: the page says ${JSON.stringify(status)} and shows ${text.length} characters`);
    }
    fs.rmSync(dir, { recursive: true, force: true });
}

// A file above 64 MiB is refused before it is read, and leaves nothing open
// that an action could take for it.
async function toolargetest(page) {
    await openfile(page, path.join(examples, "sum.zeb"));
    const large = path.join(out, "large.zeb");
    fs.writeFileSync(large, "");
    fs.truncateSync(large, 64 * 1024 * 1024 + 1);
    await openfile(page, large);
    const status = await statustext(page);
    check(status[0] === "korvel: error: large.zeb is too large for this page!!!",
        `a file of 64 MiB + 1 byte: ${JSON.stringify(status)}`);
    const left = await page.evaluate(() => ({
        text: document.getElementById("text").textContent,
        disabled: ["save-listing", "edit", "save-image", "save-tape", "search"].every((id) => document.getElementById(id).disabled),
        said: document.getElementById("status").textContent.includes("Nothing is open now."),
    }));
    check(left.text === "" && left.disabled && left.said, `a refused file leaves nothing open: ${JSON.stringify(left)}`);
    fs.rmSync(large);
}

// The policy forbids a request: a fetch from the page is refused.
async function policytest(browser) {
    const page = await browser.newPage();
    const requests = [];
    page.on("request", (request) => requests.push(request.url()));
    await page.goto(pageUrl, { waitUntil: "load" });
    const refused = await page.evaluate(async () => {
        const violation = new Promise((resolve) => document.addEventListener("securitypolicyviolation",
            (event) => resolve(event.effectiveDirective), { once: true }));
        try {
            await fetch("http://127.0.0.1:9/");
            return "fetched";
        } catch {
            return violation;
        }
    });
    check(refused === "connect-src", `a fetch from the page is refused by connect-src: ${refused}`);
    check(!requests.some((url) => url.startsWith("http")), `the refused fetch left the page: ${requests}`);
    await page.close();
}

// Served from a static host, the page works the same and asks the host for
// nothing but itself.
async function hosttest(browser) {
    const asked = [];
    const server = http.createServer((request, response) => {
        asked.push(request.url);
        if (request.url === "/korvel.html") {
            response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
            response.end(fs.readFileSync(pagePath));
        } else {
            response.writeHead(404);
            response.end();
        }
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const seen = { requests: [], console: [] };
    try {
        const page = await browser.newPage();
        page.on("console", (message) => seen.console.push(message.text()));
        await page.goto(`http://127.0.0.1:${server.address().port}/korvel.html`, { waitUntil: "load" });
        const image = path.join(examples, "sum.zeb");
        await openfile(page, image);
        samebytes(bytesof(await listingtext(page)), native(image).stdout, "sum.zeb from a static host");
        await page.close();
    } finally {
        server.close();
    }
    check(JSON.stringify(asked) === JSON.stringify(["/korvel.html"]), `the host was asked for ${JSON.stringify(asked)}`);
    check(seen.console.length === 0, `console messages from the hosted page: ${seen.console.join("; ")}`);
}

async function main() {
    fs.mkdirSync(out, { recursive: true });
    const downloads = fs.mkdtempSync(path.join(out, "downloads-"));
    downloadsdir = downloads;
    const { browser, close, version } = await launch(kind, downloads);
    const seen = { requests: [], console: [] };
    let random = { images: 0, damaged: 0 };
    try {
        const page = await openpage(browser, seen);
        await page.setViewport({ width: 1280, height: 900 });
        const stage = async (name, run) => {
            if (process.env.KORVEL_TEST_VERBOSE) {
                process.stderr.write(`page_test.js: ${name}\n`);
            }
            return run();
        };
        await stage("examples", () => examplestest(page));
        await stage("the page's example", () => exampletest(browser, seen));
        await stage("contrast", () => contrasttest(page));
        await stage("sum.zeb's symbols", () => sumtest(page));
        await stage("a name that starts with a minus", () => minustest(page));
        await stage("screenshots", () => screenshots(page));
        random = await stage("random images", () => randomtest(page));
        await stage("scrolling", () => scrolltest(page));
        await stage("an image held in its file", () => pagedtest(page, downloads));
        await stage("line numbers and jumps", () => linenumbertest(page));
        await stage("damaged image", () => damagedtest(page, downloads));
        await stage("symbols and search", () => symboltest(page));
        await stage("tapes", () => tapetest(page, downloads));
        await stage("disks and file sets", () => findtest(page));
        await stage("editing", () => edittest(page, downloads));
        await stage("keyboard", () => keyboardtest(browser, seen));
        await stage("too large", () => toolargetest(page));
        await stage("opening again", () => reopentest(page, downloads, seen));
        await stage("accessibility", () => accessibilitytest(browser, seen));
        await stage("policy", () => policytest(browser));
        await stage("static host", () => hosttest(browser));
    } finally {
        await close();
        fs.rmSync(downloads, { recursive: true, force: true });
    }
    // The page itself and the module's data: URL, nothing else.
    const left = seen.requests.filter((url) => url !== pageUrl && !url.startsWith("data:"));
    check(left.length === 0, `requests that left the page: ${left.slice(0, 5).join(", ")}`);
    check(seen.requests.some((url) => url.startsWith("data:application/octet-stream")), "the module loads from its data: URL");
    check(seen.console.length === 0, `console errors and warnings:\n  ${seen.console.join("\n  ")}`);
    process.stdout.write(`page_test.js: ${checks - failures} of ${checks} checks passed in ${version} ` +
        `(${random.images} random images, ${random.damaged} of them damaged); screenshots in ${out}\n`);
    process.exit(failures === 0 ? 0 : 1);
}

main().catch((error) => {
    process.stderr.write(`page_test.js: ${error.stack}\n`);
    process.exit(1);
});
