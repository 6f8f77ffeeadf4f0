// The listing on the screen: #listing draws only the lines near the screen,
// with their colours, links and numbers, in a window over a space as tall as
// the whole listing, so that the page's elements and memory stay the same
// whatever the listing's size. It draws page.view (see open.js), whose lines
// the module lists as they come near the screen, byte for byte what the
// command line writes, one character per byte.
"use strict";
/* exported korvelListingView */

function korvelListingView(page) {
    const { ui } = page;

    // The lines drawn above and below the screen, so that a scroll of less
    // than that shows lines already drawn.
    const KWINDOW_MARGIN = 64;
    // A listing of up to this many lines is drawn whole.
    const KWHOLE_LINES = 1000;
    // The tallest space the listing scrolls over, in CSS pixels: browsers
    // stop short of 2^24 (Firefox) or 2^25 (Chromium). A taller listing moves
    // that much faster than its scroll bar.
    const KMAX_SPACE = 8000000;

    function lineheight() {
        return parseFloat(getComputedStyle(ui.listing).lineHeight) || 20;
    }

    // Drawing lines --------------------------------------------------------

    const KESCAPE = { "&": "&amp;", "<": "&lt;", ">": "&gt;" };

    // Text as HTML. A byte without a glyph of its own (C0, DEL, C1) is shown
    // as its value, in an element of its own that gets the byte as its text
    // once parsed: the HTML parser would turn a CR into an LF, drop a NUL and
    // read C1 references as Windows-1252.
    function html(text) {
        // eslint-disable-next-line no-control-regex -- the control bytes are what it finds
        return text.replace(/[&<>\x00-\x08\x0b-\x1f\x7f-\x9f]/g, (c) => {
            const escaped = KESCAPE[c];
            if (escaped !== undefined) {
                return escaped;
            }
            return `<span class="ctl" data-c="${c.charCodeAt(0)}"></span>`;
        });
    }

    // Gives each byte that html() left out its place in the text.
    function fillbytes(element) {
        for (const byte of element.querySelectorAll(".ctl")) {
            byte.textContent = String.fromCharCode(Number(byte.dataset.c));
        }
    }

    function span(text, className) {
        return text === "" ? "" : `<span class="${className}">${html(text)}</span>`;
    }

    // Colours the instruction part of a line, from its first tab to its
    // comment: the mnemonic, and the strings and numbers of the operands. The
    // symbols in it come as placeholders \u0001k\u0002, k their run index.
    // eslint-disable-next-line no-control-regex -- the placeholders' marks
    const KOPERAND = /('[^'\n\u0001]*'|"[^"\n\u0001]*")|(#[0-9a-f]+\b|%[01]{8}\b|\b[0-9]+\b)|\u0001(\d+)\u0002/g;

    function drawline(line, lineindex, linestart, runs) {
        const { KRUN, KNO_SYMBOL, KMISSING_SYMBOL, KDUMP_UNKNOWN, KDUMP_BLOCK, KDUMP_END } = page.bridge.constants;
        // The label's run is drawn as the label; every other run becomes a
        // placeholder, which the operand pass turns into a link.
        let label = "";
        let body = "";
        let at = 0;
        for (const k of runs) {
            const start = page.view.window.runs[KRUN * k] - linestart;
            const length = page.view.window.runs[KRUN * k + 1];
            if (start === 0) {
                label = labelhtml(line.substr(0, length), lineindex);
            } else {
                body += `${line.slice(at, start)}\u0001${k}\u0002`;
            }
            at = start + length;
        }
        body += line.slice(at);
        // The label of id 0 or of an empty name is no symbol's.
        const unnamed = label === "" ? [KNO_SYMBOL, KMISSING_SYMBOL].find((name) => body.startsWith(`${name}\t`)) : undefined;
        if (unnamed !== undefined) {
            label = span(unnamed, "label");
            body = body.slice(unnamed.length);
        }
        // A comment alone at the start of its line.
        if (label === "" && body[0] === ";") {
            return span(body, "comment");
        }
        if (body !== "" && body[0] !== "\t") {
            // A text line, or the dump of a record of an unknown kind; neither
            // holds a symbol but its label.
            const dump = label === "" && [KDUMP_UNKNOWN, KDUMP_BLOCK, KDUMP_END].some((text) => body.startsWith(text));
            return label + (dump ? span(body, "dump") : html(body));
        }
        const comment = body.indexOf("\t;");
        const code = comment < 0 ? body : body.slice(0, comment + 1);
        const parts = /^(\t*)([^\t]*)(\t?)(.*)$/s.exec(code);
        return label + parts[1] + span(parts[2], "mnemonic") + parts[3] + operandhtml(parts[4]) +
            (comment < 0 ? "" : span(body.slice(comment + 1), "comment"));
    }

    function operandhtml(text) {
        let out = "";
        let at = 0;
        KOPERAND.lastIndex = 0;
        for (let match = KOPERAND.exec(text); match !== null; match = KOPERAND.exec(text)) {
            out += html(text.slice(at, match.index));
            if (match[1] !== undefined) {
                out += span(match[1], "string");
            } else if (match[2] !== undefined) {
                out += span(match[2], "number");
            } else {
                out += symbolhtml(Number(match[3]));
            }
            at = KOPERAND.lastIndex;
        }
        return out + html(text.slice(at));
    }

    function labelhtml(name, lineindex) {
        return `<span class="label" id="L${lineindex + 1}" tabindex="-1">${html(name)}</span>`;
    }

    function symbolhtml(k) {
        const { KRUN } = page.bridge.constants;
        const { runs, text } = page.view.window;
        const name = text.substr(runs[KRUN * k], runs[KRUN * k + 1]);
        const symbol = page.view.byid[runs[KRUN * k + 2]];
        if (symbol === undefined || symbol.label < 0) {
            return span(name, "sym");
        }
        // Out of the Tab order, which would otherwise pass every link on
        // the screen: the names panel leads to the same labels in a few keys.
        return `<a class="sym" href="#L${symbol.label + 1}" tabindex="-1">${html(name)}</a>`;
    }

    // The HTML of the lines of page.view.window, which starts at line aFirst.
    function lineshtml(aFirst) {
        const { KRUN } = page.bridge.constants;
        const { listed, window } = page.view;
        const { text, starts, runs } = window;
        const runcount = runs.length / KRUN;
        let k = 0;
        const out = [];
        for (let at = 0; at + 1 < starts.length; ++at) {
            const index = aFirst + at;
            const start = starts[at];
            const end = starts[at + 1];
            const withbreak = text.slice(start, end);
            const line = withbreak.endsWith("\n") ? withbreak.slice(0, -1) : withbreak;
            // The runs that lie wholly in this line.
            const inline = [];
            for (; k < runcount && runs[KRUN * k] < end; ++k) {
                if (runs[KRUN * k] >= start && runs[KRUN * k] + runs[KRUN * k + 1] <= start + line.length) {
                    inline.push(k);
                }
            }
            const cut = listed.stopped >= 0 && index === page.view.lines - 1 && line.length === withbreak.length;
            const landed = index === page.view.landed ? " landed" : "";
            out.push(`<span class="l${cut ? " cut" : ""}${landed}">`, drawline(line, index, start, inline),
                line.length === withbreak.length ? "" : "\n", "</span>");
        }
        return out.join("");
    }

    // The space's height: the lines', and the mark of a listing that
    // stopped, up to KMAX_SPACE.
    function sizespace() {
        const { listed } = page.view;
        // A listing that stopped on a record that wrote nothing ends in a
        // whole line; the mark then stands after it, a line of its own.
        page.view.mark = listed.stopped >= 0 && listed.endsline ? 1 : 0;
        page.view.height = (page.view.lines + page.view.mark) * page.view.lineheight;
        ui.space.style.height = `${Math.min(page.view.height, KMAX_SPACE)}px`;
    }

    // How far the listing's content moves for one pixel of scrolling.
    function scrollratio() {
        const screen = ui.listing.clientHeight;
        const space = Math.min(page.view.height, KMAX_SPACE);
        return page.view.height > KMAX_SPACE && space > screen ? (page.view.height - screen) / (space - screen) : 1;
    }

    // Draws the lines that the screen shows and those near it, when they are
    // not drawn yet, and puts the window where they belong.
    function placewindow(aRedraw) {
        const height = page.view.lineheight;
        const screen = ui.listing.clientHeight;
        const top = ui.listing.scrollTop * scrollratio();
        const first = Math.min(Math.floor(top / height), Math.max(page.view.lines - 1, 0));
        const last = Math.min(Math.ceil((top + screen) / height), page.view.lines);
        if (aRedraw || first < page.view.first || last > page.view.last) {
            const whole = page.view.lines <= KWHOLE_LINES;
            page.view.first = whole ? 0 : Math.max(first - KWINDOW_MARGIN, 0);
            page.view.last = whole ? page.view.lines : Math.min(last + KWINDOW_MARGIN, page.view.lines);
            drawwindow();
        }
        ui.window.style.top = `${ui.listing.scrollTop - top + page.view.first * height}px`;
    }

    function drawwindow() {
        const { first, last } = page.view;
        const window = page.view.bridge.lines(first, last, true);
        if (window === null) {
            holdwindow();
            return;
        }
        const numbers = [];
        for (let n = first + 1; n <= last; ++n) {
            numbers.push(n);
        }
        ui.gutter.textContent = numbers.join("\n");
        page.view.window = window;
        ui.text.innerHTML = lineshtml(first);
        ui.text.classList.toggle("stopped", page.view.mark === 1 && last === page.view.lines);
        fillbytes(ui.text);
        page.search.showhit();
    }

    // The lines of an image held in its file whose bytes the module lacks:
    // the window is drawn once they are there, where the screen is by then.
    function holdwindow() {
        const view = page.view;
        if (view.holding) {
            return;
        }
        view.holding = true;
        view.bridge.hold(view.first, view.last).then((held) => {
            view.holding = false;
            if (held && page.view === view) {
                placewindow(true);
            }
        }, page.lost);
    }

    // Has the bytes of the lines drawn around line aIndex put into the module.
    function holdaround(aIndex) {
        const screen = Math.ceil(ui.listing.clientHeight / page.view.lineheight) + 1;
        return page.view.bridge.hold(Math.max(aIndex - screen - KWINDOW_MARGIN, 0),
            Math.min(aIndex + screen + KWINDOW_MARGIN, page.view.lines));
    }

    ui.listing.addEventListener("scroll", () => {
        if (page.view !== null) {
            placewindow(false);
        }
    }, { passive: true });
    new ResizeObserver(() => {
        if (page.view !== null) {
            page.view.lineheight = lineheight();
            sizespace();
            placewindow(true);
        }
    }).observe(ui.listing);

    // Where a place in the drawn lines stands in their text (page.view.window),
    // or null for a place outside them.
    function textoffset(node, offset) {
        const { starts } = page.view.window;
        if (node === ui.text) {
            return starts[Math.min(offset, starts.length - 1)];
        }
        const line = (node instanceof Element ? node : node.parentElement)?.closest(".l");
        if (line === null || line === undefined || line.parentElement !== ui.text) {
            return null;
        }
        const index = [...ui.text.children].indexOf(line);
        const before = document.createRange();
        before.setStart(line, 0);
        before.setEnd(node, offset);
        // A range's text is its text nodes' data, as the listing has it.
        return starts[index] + before.toString().length;
    }

    // A copy takes the listing's own text of the selection: a browser may
    // leave out the newline that ends it.
    ui.listing.addEventListener("copy", (event) => {
        const selection = getSelection();
        if (page.view === null || selection.rangeCount === 0 || event.clipboardData === null) {
            return;
        }
        const range = selection.getRangeAt(0);
        const start = textoffset(range.startContainer, range.startOffset);
        const end = textoffset(range.endContainer, range.endOffset);
        if (start !== null && end !== null && start < end) {
            event.clipboardData.setData("text/plain", page.view.window.text.slice(start, end));
            event.preventDefault();
        }
    });

    // The element of a line, drawn, or null when it is not.
    function lineelement(index) {
        return index >= page.view.first && index < page.view.last ? ui.text.children[index - page.view.first] : null;
    }

    // The line at the top of the screen.
    function topline() {
        return Math.floor(ui.listing.scrollTop * scrollratio() / page.view.lineheight);
    }

    // Scrolls so that line aIndex stands in the middle of the screen (or at
    // its top), and draws it.
    function scrolltoline(aIndex, aCentre) {
        const height = page.view.lineheight;
        const screen = ui.listing.clientHeight;
        const top = aCentre ? aIndex * height + height / 2 - screen / 2 : aIndex * height;
        ui.listing.scrollTop = Math.max(top, 0) / scrollratio();
        placewindow(false);
    }

    // Going to a line: it is drawn, scrolled to the middle and marked; while
    // the listing is edited, the caret goes to that line of the text.
    async function landon(index, focus) {
        if (page.editor.editing()) {
            page.editor.caretto(index + 1, 1);
            return null;
        }
        if (!await page.held(page.view, holdaround(index))) {
            return null;
        }
        page.view.landed = index;
        for (const old of ui.text.querySelectorAll(".l.landed")) {
            old.classList.remove("landed");
        }
        scrolltoline(index, true);
        const line = lineelement(index);
        line.classList.add("landed");
        const label = line.querySelector(".label");
        if (focus) {
            (label ?? ui.listing).focus({ preventScroll: true });
        }
        return line;
    }

    // A jump that Back returns from: the line at the top of the screen (and
    // the line marked) before it are kept in the current history entry, the
    // line jumped to in a new one.
    async function jump(index) {
        if (page.editor.editing()) {
            page.editor.caretto(index + 1, 1);
            return;
        }
        const { open } = page.view;
        history.replaceState({ open, top: topline(), landed: page.view.landed }, "");
        await landon(index, true);
        // No fragment in the address, which a browser would scroll to by
        // itself on Back.
        history.pushState({ open, landed: index }, "");
    }

    history.scrollRestoration = "manual";
    window.addEventListener("popstate", async (event) => {
        const state = event.state;
        if (page.view === null || state === null || state.open !== page.view.open || page.editor.editing()) {
            return;
        }
        if (state.top === undefined) {
            landon(state.landed, true);
            return;
        }
        if (!await page.held(page.view, holdaround(state.top))) {
            return;
        }
        page.view.landed = state.landed;
        scrolltoline(state.top, false);
        placewindow(true);
        const label = lineelement(page.view.landed)?.querySelector(".label");
        (label ?? ui.listing).focus({ preventScroll: true });
    });

    ui.listing.addEventListener("click", (event) => {
        const link = event.target.closest("a.sym");
        if (link === null || page.view === null) {
            return;
        }
        event.preventDefault();
        jump(Number(link.getAttribute("href").slice(2)) - 1);
    });

    // Draws a listing just put into page.view, from its first line.
    function show() {
        const { lines } = page.view;
        ui.text.classList.remove("stopped");
        ui.listing.style.setProperty("--gutter", `${String(Math.max(lines, 1)).length}ch`);
        ui.window.hidden = false;
        sizespace();
        ui.listing.scrollTop = 0;
        ui.listing.scrollLeft = 0;
        placewindow(true);
    }

    // Nothing drawn.
    function clear() {
        ui.window.hidden = true;
        ui.gutter.textContent = "";
        ui.text.replaceChildren();
        ui.text.classList.remove("stopped");
        ui.space.style.height = "0";
    }

    return { lineheight, html, fillbytes, show, clear, lineelement, landon, jump };
}
