// The search of the listing in page.view: every match, found a slice at a
// time while the page answers, stepped through with Next and Previous; while
// the listing is edited, the search steps through the text being edited.
"use strict";
/* exported korvelSearch */

function korvelSearch(page) {
    const { ui, count, plural, nexttask } = page;
    const { floorindex, lineelement, landon } = page.listing;

    // The search takes the text a slice at a time, with the page answering in
    // between.
    const KSEARCH_SLICE = 2 * 1024 * 1024;

    // The query as a pattern: its characters as they are, but for case, and
    // any run of blanks for any run of tabs and spaces.
    function querypattern(query) {
        const parts = query.split(/[ \t]+/).map((part) => part.replace(/[\\^$.*+?()[\]{}|]/g, "\\$&"));
        return parts.join("[ \t]+");
    }

    // The number of the latest search; an older one gives way.
    let searching = 0;

    // Finds every match in the listing, a slice at a time, each slice ended
    // at a line's end (no match runs past one). The matches found so far can
    // be stepped through while the rest are sought.
    async function findall() {
        const number = ++searching;
        const query = ui.search.value;
        page.view.hits = { starts: [], lengths: [], done: false };
        page.view.hit = -1;
        highlight(null);
        const text = page.view.listed.text;
        if (query.trim() === "" && !/[ \t]/.test(query)) {
            page.view.hits.done = true;
            showcount();
            return;
        }
        const pattern = new RegExp(querypattern(query), "gi");
        const hits = page.view.hits;
        for (let from = 0; from < text.length;) {
            let to = Math.min(from + KSEARCH_SLICE, text.length);
            const end = text.indexOf("\n", to);
            to = to === text.length || end < 0 ? text.length : end;
            const slice = text.slice(from, to);
            pattern.lastIndex = 0;
            for (let match = pattern.exec(slice); match !== null; match = pattern.exec(slice)) {
                if (match[0].length === 0) {
                    pattern.lastIndex += 1;
                    continue;
                }
                hits.starts.push(from + match.index);
                hits.lengths.push(match[0].length);
            }
            from = to;
            if (from < text.length) {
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
        const hits = page.view.hits.starts.length;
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
        const at = page.view.hits.starts[page.view.hit];
        const index = floorindex(page.view.starts, at);
        const line = lineelement(index);
        const range = line === null ? null
            : textrange(line, at - page.view.starts[index], at - page.view.starts[index] + page.view.hits.lengths[page.view.hit]);
        highlight(range);
        return range;
    }

    function step(direction) {
        if (page.editor.editing()) {
            stepeditor(direction);
            return;
        }
        if (page.view === null || page.view.hits.starts.length === 0) {
            return;
        }
        const hits = page.view.hits.starts.length;
        page.view.hit = page.view.hit < 0 ? (direction > 0 ? 0 : hits - 1) : (page.view.hit + direction + hits) % hits;
        const index = floorindex(page.view.starts, page.view.hits.starts[page.view.hit]);
        landon(index, false);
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
