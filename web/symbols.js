// The names panel: the table's names of the listing in page.view, each with
// the line of its label and its uses, filtered as typed; a name leads to its
// line.
"use strict";
/* exported korvelSymbols */

function korvelSymbols(page) {
    const { ui, count, plural } = page;
    const { html, fillbytes, jump } = page.listing;

    // The names drawn at a time.
    const KSYMBOL_GROUP = 64;

    // Each distinct name of the table: the line of its first label and the
    // number and first line of its other appearances, as the module counted
    // them under the first id of each name. byid[id] is the name's entry for
    // that id, which is the id a run names.
    function findsymbols(listed) {
        const { KSYMBOL_FIELDS, KNO_LINE, KMISSING_SYMBOL } = page.bridge.constants;
        const symbols = new Map();
        const byid = [];
        const line = (value) => (value === KNO_LINE ? -1 : value);
        listed.names.forEach((name, index) => {
            if (!symbols.has(name) && name !== KMISSING_SYMBOL) {
                const at = KSYMBOL_FIELDS * (index + 1);
                const symbol = { name, label: line(listed.symbols[at]), first: line(listed.symbols[at + 1]),
                    uses: listed.symbols[at + 2] };
                symbols.set(name, symbol);
                byid[index + 1] = symbol;
            }
        });
        return { symbols, byid };
    }

    // The names in groups, each drawn when it first comes near the panel's
    // visible part: a table may hold thousands. The list is one stop of Tab,
    // the arrow keys move in it.
    function showsymbols() {
        const filter = ui["symbol-filter"].value.toLowerCase();
        page.view.sorted ??= [...page.view.symbols.values()].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
        const all = page.view.sorted;
        const shown = filter === "" ? all : all.filter((symbol) => symbol.name.toLowerCase().includes(filter));
        page.view.shown = shown;
        page.view.symbolfocus = 0;
        groupobserver.disconnect();
        const groups = document.createDocumentFragment();
        for (let first = 0; first < shown.length; first += KSYMBOL_GROUP) {
            const group = document.createElement("div");
            group.className = "group";
            group.setAttribute("role", "none");
            group.korvelFirst = first;
            group.korvelSymbols = shown.slice(first, first + KSYMBOL_GROUP);
            group.style.setProperty("--items", String(group.korvelSymbols.length));
            groups.append(group);
        }
        ui.symbols.replaceChildren(groups);
        ui.symbols.scrollTop = 0;
        for (const [index, group] of [...ui.symbols.children].entries()) {
            if (index < 2) {
                drawgroup(group);
            } else {
                groupobserver.observe(group);
            }
        }
        ui["symbol-count"].textContent = filter === ""
            ? plural(all.length, "name", "names")
            : `${count(shown.length)} of ${plural(all.length, "name", "names")}`;
    }

    function drawgroup(group) {
        if (group.korvelDrawn) {
            return;
        }
        group.korvelDrawn = true;
        groupobserver.unobserve(group);
        const items = [];
        for (const [offset, symbol] of group.korvelSymbols.entries()) {
            const uses = plural(symbol.uses, "use", "uses");
            const index = group.korvelFirst + offset;
            const stop = `tabindex="${index === page.view.symbolfocus ? 0 : -1}" data-i="${index}"`;
            let button;
            let where;
            if (symbol.label >= 0) {
                button = `<button type="button" ${stop} data-line="${symbol.label}">`;
                where = `line ${count(symbol.label + 1)}, ${uses}`;
            } else if (symbol.first >= 0) {
                button = `<button type="button" ${stop} data-line="${symbol.first}">`;
                where = `no label, ${uses}, first on line ${count(symbol.first + 1)}`;
            } else {
                // Focusable still, so that the arrow keys pass over it.
                button = `<button type="button" ${stop} aria-disabled="true">`;
                where = "no label, no uses";
            }
            items.push(`<div role="listitem">${button}${html(symbol.name)}</button>` +
                `<span class="where">${where}</span></div>`);
        }
        group.innerHTML = items.join("");
        fillbytes(group);
    }

    const groupobserver = new IntersectionObserver((entries) => {
        for (const entry of entries) {
            if (entry.isIntersecting) {
                drawgroup(entry.target);
            }
        }
    }, { root: ui.symbols, rootMargin: "400% 0px" });

    // The button of the aIndex-th name shown, its group drawn.
    function symbolbutton(aIndex) {
        const group = ui.symbols.children[Math.floor(aIndex / KSYMBOL_GROUP)];
        drawgroup(group);
        return group.children[aIndex % KSYMBOL_GROUP].querySelector("button");
    }

    ui.symbols.addEventListener("keydown", (event) => {
        const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: 10, PageUp: -10, Home: -Infinity, End: Infinity };
        const button = event.target.closest("button");
        if (moves[event.key] === undefined || button === null || page.view.shown.length === 0) {
            return;
        }
        event.preventDefault();
        const index = Math.min(Math.max(Number(button.dataset.i) + moves[event.key], 0), page.view.shown.length - 1);
        button.tabIndex = -1;
        page.view.symbolfocus = index;
        const next = symbolbutton(index);
        next.tabIndex = 0;
        next.focus();
    });

    ui["symbol-filter"].addEventListener("input", () => {
        if (page.view !== null) {
            showsymbols();
        }
    });
    // Enter opens the first name shown that has a line.
    ui["symbol-filter"].addEventListener("keydown", (event) => {
        if (event.key !== "Enter" || page.view === null) {
            return;
        }
        event.preventDefault();
        const index = page.view.shown.findIndex((symbol) => symbol.label >= 0 || symbol.first >= 0);
        if (index >= 0) {
            const symbol = page.view.shown[index];
            jump(symbol.label >= 0 ? symbol.label : symbol.first);
        }
    });
    ui.symbols.addEventListener("click", (event) => {
        const button = event.target.closest("button");
        if (button !== null && button.dataset.line !== undefined) {
            jump(Number(button.dataset.line));
        }
    });

    // No names shown.
    function clear() {
        ui.symbols.replaceChildren();
        ui["symbol-count"].textContent = "";
    }

    return { find: findsymbols, show: showsymbols, clear };
}
