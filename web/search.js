// The search of the listing in page.view: every match, found a slice at a
// time while the page answers, stepped through with Next and Previous; while
// the listing is edited, the search steps through the text being edited.
"use strict";
/* exported korvelSearch */

function korvelSearch(page) {
    const { ui, count, plural, nexttask } = page;
    const { lineelement, landon } = page.listing;

    // The search takes the listing a slice of lines at a time, each listed
    // anew by the module, with the page answering in between.
    const KSEARCH_LINES = 32768;

    // The query as a pattern: its characters as they are, but for case, and
    // any run of blanks for any run of tabs and spaces.
    const literal = (text) => text.replace(/[\\^$.*+?()[\]{}|]/g, "\\$&");
    function querypattern(query) {
        return query.split(/[ \t]+/).map(literal).join("[ \t]+");
    }

    // The same pattern as the module counts it (bridge.query): for each
    // character the bytes that the pattern's character matches, found by the
    // pattern's own rules, and for each run of blanks a run of tabs and
    // spaces.
    function querybytes(query) {
        const { KQUERY_RUN, KQUERY_ELEMENT_SIZE } = page.view.bridge.constants;
        const elements = [];
        // Each character's element made once.
        const made = new Map();
        const element = (flags, key, matches) => {
            if (!made.has(key)) {
                const bytes = new Uint8Array(KQUERY_ELEMENT_SIZE);
                bytes[0] = flags;
                for (let byte = 0; byte < 256; ++byte) {
                    if (matches(String.fromCharCode(byte))) {
                        bytes[1 + (byte >> 3)] |= 1 << (byte & 7);
                    }
                }
                made.set(key, bytes);
            }
            elements.push(made.get(key));
        };
        query.split(/[ \t]+/).forEach((part, index) => {
            if (index > 0) {
                element(KQUERY_RUN, " ", (c) => c === " " || c === "\t");
            }
            for (const c of part.split("")) {
                const one = new RegExp(`^${literal(c)}$`, "i");
                element(0, c, (byte) => one.test(byte));
            }
        });
        const bytes = new Uint8Array(elements.length * KQUERY_ELEMENT_SIZE);
        elements.forEach((each, index) => bytes.set(each, index * KQUERY_ELEMENT_SIZE));
        return bytes;
    }

    // The number of the latest search; an older one gives way.
    let searching = 0;

    // The matches are kept as a count for each block of KCOUNT_LINES lines
    // (the matches before its end), a few bytes for every 64 lines whatever
    // the query: a match itself is found again from its block's lines when
    // it is stepped to. The module lists lines from a place every 64 lines,
    // so a block is listed from its own place.
    function nohits(view) {
        const { KCOUNT_LINES } = view.bridge.constants;
        return { ends: new Uint32Array(Math.ceil(view.lines / KCOUNT_LINES)), blocks: 0, total: 0, done: false,
            index: -1, current: null };
    }

    // Counts every match in the listing, a slice of lines at a time, each
    // under the block of its line: the module counts them, and the page holds
    // no text of the listing but the lines on the screen. The matches
    // counted so far can be stepped through while the rest are.
    async function findall() {
        const number = ++searching;
        const query = ui.search.value;
        const view = page.view;
        view.hits = nohits(view);
        view.hit = -1;
        highlight(null);
        if (query.trim() === "" && !/[ \t]/.test(query)) {
            view.hits.done = true;
            showcount();
            return;
        }
        const { KCOUNT_LINES } = view.bridge.constants;
        const hits = view.hits;
        for (let first = 0; first < view.lines; first += KSEARCH_LINES) {
            const last = Math.min(first + KSEARCH_LINES, view.lines);
            if (!await page.held(view, view.bridge.hold(first, last)) || number !== searching) {
                return;
            }
            // Another search may have put its own query there meanwhile.
            view.bridge.query(querybytes(query));
            const counts = view.bridge.count(first, last);
            let block = first / KCOUNT_LINES;
            let total = hits.total;
            for (const matches of counts) {
                total += matches;
                hits.ends[block++] = total;
            }
            const blocks = Math.ceil(last / KCOUNT_LINES);
            hits.ends.fill(total, block, blocks);
            hits.blocks = blocks;
            hits.total = total;
            if (last < view.lines) {
                showcount();
                await nexttask();
                if (number !== searching) {
                    return;
                }
            }
        }
        hits.done = true;
        showcount();
    }

    // The block of KCOUNT_LINES lines that match aIndex is in.
    function blockof(aIndex) {
        const { hits } = page.view;
        let low = 0;
        let high = hits.blocks - 1;
        while (low < high) {
            const middle = (low + high) >> 1;
            if (hits.ends[middle] > aIndex) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        return low;
    }

    // Has the bytes of the lines of match aIndex's block put into the module.
    function holdhit(aIndex) {
        const { bridge, lines } = page.view;
        const { KCOUNT_LINES } = bridge.constants;
        const first = blockof(aIndex) * KCOUNT_LINES;
        return bridge.hold(first, Math.min(first + KCOUNT_LINES, lines));
    }

    // Match aIndex of those counted: its line, its place in the line and its
    // length, found again in its block's lines; the last one found is kept.
    // Null when there is none, or its lines' bytes are not at hand (holdhit).
    function hitat(aIndex) {
        const { hits, bridge, lines } = page.view;
        if (hits.index === aIndex) {
            return hits.current;
        }
        const low = blockof(aIndex);
        const { KCOUNT_LINES } = bridge.constants;
        const first = low * KCOUNT_LINES;
        const window = bridge.lines(first, Math.min(first + KCOUNT_LINES, lines), false);
        if (window === null) {
            return null;
        }
        const { text, starts } = window;
        const pattern = new RegExp(querypattern(ui.search.value), "gi");
        let skip = aIndex - (low === 0 ? 0 : hits.ends[low - 1]);
        let line = 0;
        for (let match = pattern.exec(text); match !== null; match = pattern.exec(text)) {
            if (skip-- === 0) {
                while (line + 2 < starts.length && starts[line + 1] <= match.index) {
                    ++line;
                }
                hits.index = aIndex;
                hits.current = { line: first + line, column: match.index - starts[line], length: match[0].length };
                return hits.current;
            }
        }
        return null;
    }

    function showcount() {
        const { hits: { total, done }, hit } = page.view;
        const more = done ? "" : " so far\u2026";
        ui["find-count"].textContent = ui.search.value === "" ? ""
            : total === 0 ? (done ? "no match" : "searching\u2026")
                : hit < 0 ? `${plural(total, "match", "matches")}${more}`
                    : `${count(hit + 1)} of ${count(total)}${more}`;
    }

    function highlight(range) {
        if (typeof CSS !== "undefined" && CSS.highlights !== undefined) {
            if (range === null) {
                CSS.highlights.delete("hit");
            } else {
                CSS.highlights.set("hit", new Highlight(range));
            }
        }
    }

    // The range of the text from aStart to aEnd, both in the element's text.
    function textrange(element, aStart, aEnd) {
        const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
        const range = document.createRange();
        let offset = 0;
        let started = false;
        for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
            const length = node.data.length;
            if (!started && aStart < offset + length) {
                range.setStart(node, aStart - offset);
                started = true;
            }
            if (started && aEnd <= offset + length) {
                range.setEnd(node, aEnd - offset);
                return range;
            }
            offset += length;
        }
        return null;
    }

    // While the listing is edited, the search steps through the text being
    // edited, from the caret on, round to the start past its end.
    function stepeditor(direction) {
        const text = ui.editor.value;
        const query = ui.search.value;
        if (query === "") {
            return;
        }
        const pattern = new RegExp(querypattern(query), "gi");
        const found = [];
        for (let match = pattern.exec(text); match !== null; match = pattern.exec(text)) {
            if (match[0].length === 0) {
                pattern.lastIndex += 1;
            } else {
                found.push([match.index, match[0].length]);
            }
        }
        ui["find-count"].textContent = found.length === 0 ? "no match" : "";
        if (found.length === 0) {
            return;
        }
        const caret = direction > 0 ? ui.editor.selectionEnd : ui.editor.selectionStart;
        const next = direction > 0 ? found.find(([at]) => at >= caret) ?? found[0]
            : found.findLast(([at]) => at < caret) ?? found[found.length - 1];
        ui.editor.focus();
        ui.editor.setSelectionRange(next[0], next[0] + next[1]);
        page.editor.showcaret();
        ui.search.focus();
    }

    // Highlights the current match, when its line is drawn.
    function showhit() {
        if (page.view.hits === null || page.view.hit < 0) {
            return;
        }
        const found = hitat(page.view.hit);
        const line = found === null ? null : lineelement(found.line);
        const range = line === null ? null : textrange(line, found.column, found.column + found.length);
        highlight(range);
        return range;
    }

    async function step(direction) {
        if (page.editor.editing()) {
            stepeditor(direction);
            return;
        }
        if (page.view === null || page.view.hits.total === 0) {
            return;
        }
        const view = page.view;
        const hits = view.hits.total;
        view.hit = view.hit < 0 ? (direction > 0 ? 0 : hits - 1) : (view.hit + direction + hits) % hits;
        if (!await page.held(view, holdhit(view.hit))) {
            return;
        }
        const found = hitat(view.hit);
        if (found === null) {
            return;
        }
        if (await landon(found.line, false) === null || page.view !== view) {
            return;
        }
        const range = showhit();
        if (range !== null) {
            const box = range.getBoundingClientRect();
            const frame = ui.listing.getBoundingClientRect();
            if (box.right > frame.right || box.left < frame.left) {
                ui.listing.scrollLeft += box.left - frame.left - frame.width / 3;
            }
        }
        showcount();
    }

    ui.search.addEventListener("input", () => {
        if (page.view !== null) {
            findall();
        }
    });
    ui.find.addEventListener("submit", (event) => {
        event.preventDefault();
        step(1);
    });
    ui.search.addEventListener("keydown", (event) => {
        if (event.key === "Enter" && event.shiftKey) {
            event.preventDefault();
            step(-1);
        }
    });
    ui["find-previous"].addEventListener("click", () => step(-1));

    // Any search under way ends and no match is marked.
    function stop() {
        searching += 1;
        highlight(null);
        ui["find-count"].textContent = "";
    }

    return { findall, showhit, stop };
}
