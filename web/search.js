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
    function querypattern(query) {
        const parts = query.split(/[ \t]+/).map((part) => part.replace(/[\\^$.*+?()[\]{}|]/g, "\\$&"));
        return parts.join("[ \t]+");
    }

    // The number of the latest search; an older one gives way.
    let searching = 0;

    // Finds every match in the listing, a slice of whole lines at a time (no
    // match runs past a line's end), each kept as its line, its place in the
    // line and its length. The matches found so far can be stepped through
    // while the rest are sought.
    async function findall() {
        const number = ++searching;
        const query = ui.search.value;
        const view = page.view;
        view.hits = { lines: [], columns: [], lengths: [], done: false };
        view.hit = -1;
        highlight(null);
        if (query.trim() === "" && !/[ \t]/.test(query)) {
            view.hits.done = true;
            showcount();
            return;
        }
        const pattern = new RegExp(querypattern(query), "gi");
        const hits = view.hits;
        for (let first = 0; first < view.lines; first += KSEARCH_LINES) {
            const { text, starts } = view.bridge.lines(first, Math.min(first + KSEARCH_LINES, view.lines), false);
            let line = 0;
            pattern.lastIndex = 0;
            for (let match = pattern.exec(text); match !== null; match = pattern.exec(text)) {
                if (match[0].length === 0) {
                    pattern.lastIndex += 1;
                    continue;
                }
                while (line + 2 < starts.length && starts[line + 1] <= match.index) {
                    ++line;
                }
                hits.lines.push(first + line);
                hits.columns.push(match.index - starts[line]);
                hits.lengths.push(match[0].length);
            }
            if (first + KSEARCH_LINES < view.lines) {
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

    function showcount() {
        const hits = page.view.hits.lines.length;
        const more = page.view.hits.done ? "" : " so far\u2026";
        ui["find-count"].textContent = ui.search.value === "" ? ""
            : hits === 0 ? (page.view.hits.done ? "no match" : "searching\u2026")
                : page.view.hit < 0 ? `${plural(hits, "match", "matches")}${more}`
                    : `${count(page.view.hit + 1)} of ${count(hits)}${more}`;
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
        const { hits, hit } = page.view;
        const line = lineelement(hits.lines[hit]);
        const range = line === null ? null : textrange(line, hits.columns[hit], hits.columns[hit] + hits.lengths[hit]);
        highlight(range);
        return range;
    }

    function step(direction) {
        if (page.editor.editing()) {
            stepeditor(direction);
            return;
        }
        if (page.view === null || page.view.hits.lines.length === 0) {
            return;
        }
        const hits = page.view.hits.lines.length;
        page.view.hit = page.view.hit < 0 ? (direction > 0 ? 0 : hits - 1) : (page.view.hit + direction + hits) % hits;
        landon(page.view.hits.lines[page.view.hit], false);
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
