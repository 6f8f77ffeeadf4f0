// The page's frame: opens a file, a tape or the images that korvel-find
// finds in a disk or snapshot, has the module list the one chosen and shows
// it through the other parts (listingview.js, symbols.js, search.js,
// editor.js), all of them over bridge.js. It is the last part of the page's
// script: it makes the others and hands each the record they share.
"use strict";
/* global korvelBridge, korvelListingView, korvelSymbols, korvelSearch, korvelEditor */

(function () {
    // The largest file the page reads: the module keeps the image in its
    // memory, and lists the lines shown from it.
    const KMAX_FILE = 64 * 1024 * 1024;

    // Files above this size are listed and shown in several tasks.
    const KSTEP_SIZE = 1024 * 1024;
    // An image above this size stays in its file: the module is given the
    // pages of it that the listing reaches (bridge.listfile). The page's
    // tests lower it (window.korvelPagedSize) to try that on small images.
    const KPAGED_SIZE = 16 * 1024 * 1024;
    const pagedsize = () => window.korvelPagedSize ?? KPAGED_SIZE;
    // The listing is walked KWALK_RECORDS records a call, in tasks of about
    // KWALK_SLICE ms, with the page answering in between.
    const KWALK_RECORDS = 2048;
    const KWALK_SLICE = 30;

    const ui = {};
    for (const id of ["image", "status", "tape", "files", "listing", "space", "window", "gutter", "text",
        "save-listing", "edit", "save-image", "save-tape", "find", "search", "find-previous", "find-next",
        "find-count", "goto", "goto-line", "goto-go", "symbol-filter", "symbol-count", "symbols",
        "symbols-panel", "editing", "editor", "caret", "tape-name", "tape-start", "problems", "skip",
        "open-example", "example", "tape-title"]) {
        ui[id] = document.getElementById(id);
    }

    // Messages -------------------------------------------------------------

    function status(lines, isError) {
        ui.status.replaceChildren();
        lines.forEach((text, index) => {
            const p = document.createElement("p");
            p.textContent = text;
            if (isError && index === 0) {
                p.className = "error";
            }
            ui.status.append(p);
        });
    }

    const KNUMBER = new Intl.NumberFormat("en");
    const count = (n) => KNUMBER.format(n);
    const plural = (n, one, many) => `${count(n)} ${n === 1 ? one : many}`;

    // Resolves in a task of its own, after what the browser has waiting. One
    // channel for the page, held here with the resolvers waiting on it: a
    // channel that nothing holds may be collected while its message is
    // pending, and the task never comes.
    const tasks = new MessageChannel();
    const waiting = [];
    tasks.port1.onmessage = () => waiting.shift()();
    function nexttask() {
        return new Promise((resolve) => {
            waiting.push(resolve);
            tasks.port2.postMessage(null);
        });
    }

    // A name to save under: the file's without its extension, and without
    // the dots that would hide the file saved (".hidden" saves as hidden.asm).
    function basename(name) {
        const dot = name.lastIndexOf(".");
        const base = (dot > 0 ? name.slice(0, dot) : name).replace(/^\.+/, "");
        return base === "" ? "listing" : base;
    }

    // What the parts share: the page's elements, what is shown and the
    // helpers here. bridge is the module's (bridge.js) once it runs, which
    // loading resolves to; view is the listing shown (see showlisting), tape
    // the tape or the file whose files are listed in #files (see showtape),
    // and opening the number of the latest open, before which an older one
    // gives way.
    const page = { ui, bridge: null, loading: korvelBridge(), view: null, tape: null, opening: 0, status, count, plural,
        nexttask, basename, beginopen, showbytes, lost, held };
    page.listing = korvelListingView(page);
    page.symbols = korvelSymbols(page);
    page.search = korvelSearch(page);
    page.editor = korvelEditor(page);
    const { listing, symbols, search, editor } = page;

    // Opening ----------------------------------------------------------------

    // A new open: its number, and the start of its time from the choice to
    // the listing on the screen (for bench/web_bench.js).
    function beginopen() {
        performance.clearMarks();
        performance.clearMeasures();
        performance.mark("korvel-open");
        return ++page.opening;
    }

    // Whether the edits may go: true when there are none, or the person says
    // so.
    function mayleave() {
        return !editor.haschanges() || window.confirm("The listing has edits that are not saved. Throw them away?");
    }

    // A file refused or unreadable: nothing is shown, so that no action
    // takes the file shown before for this one.
    function refuse(lines) {
        page.tape = null;
        ui.tape.hidden = true;
        clearview();
        ui.listing.setAttribute("aria-busy", "false");
        status(lines, true);
    }

    // The bridge once the module runs; null when it cannot (which is said
    // once, when the module failed), the listing no longer busy.
    async function bridgeready() {
        try {
            return await page.loading;
        } catch {
            ui.listing.setAttribute("aria-busy", "false");
            return null;
        }
    }

    async function openfile(file) {
        const number = beginopen();
        if (file.size > KMAX_FILE) {
            refuse([`korvel: error: ${file.name} is too large for this page!!!`,
                `It has ${count(file.size)} bytes; the page lists files of up to 64 MiB ` +
                `(${count(KMAX_FILE)} bytes). The korvel command lists images of up to 4 GiB - 1 bytes. ` +
                "Nothing is open now."]);
            return;
        }
        ui.listing.setAttribute("aria-busy", "true");
        status([`Reading ${file.name}\u2026`]);
        const bridge = await bridgeready();
        if (bridge === null) {
            return;
        }
        let bytes;
        try {
            if (file.size > pagedsize()) {
                // Only a plain image stays in its file; its start tells.
                const { KPAGE_SIZE } = bridge.constants;
                const start = new Uint8Array(await file.slice(0, KPAGE_SIZE).arrayBuffer());
                if (number !== page.opening) {
                    return;
                }
                if (bridge.way(start).way === "image") {
                    page.tape = null;
                    ui.tape.hidden = true;
                    await showbytes(number, bridge, { title: file.name, save: basename(file.name), source: file });
                    return;
                }
            }
            bytes = await bridge.read(file);
        } catch (error) {
            if (number === page.opening) {
                refuse([bridge.constants.KREAD_ERROR, `${file.name}: ${error.message}`]);
            }
            return;
        }
        if (bytes === null || number !== page.opening) {
            return;
        }
        await openbytes(number, bridge, file.name, bytes);
    }

    async function openbytes(number, bridge, name, bytes) {
        const { way, kind } = bridge.way(bytes);
        if (way === "archive") {
            refuse([`korvel: error: ${name}: ${kind}; this page does not open archives`,
                "korvel-find reads archives and finds the images inside them. Nothing is open now."]);
            return;
        }
        if (way === "tape") {
            showtape(bridge, name, bridge.bytesof(bytes));
            const first = page.tape.files.findIndex((each) => each.source);
            if (first >= 0) {
                await showfile(number, bridge, first);
            } else {
                shownothing();
                ui.listing.setAttribute("aria-busy", "false");
            }
            return;
        }
        if (way === "find" && showfound(bridge, name, bridge.bytesof(bytes))) {
            await showfile(number, bridge, 0);
            return;
        }
        page.tape = null;
        ui.tape.hidden = true;
        await showbytes(number, bridge, { title: name, save: basename(name), bytes });
    }

    // Searches a file for images and lists the images found in #files,
    // as a tape's files are listed; false when there are none.
    function showfound(bridge, name, bytes) {
        const found = bridge.find(bytes, name);
        if (found === null) {
            return false;
        }
        const { files, warnings } = found;
        page.tape = { kind: "found", name, bytes, files, fault: "", warnings, current: -1 };
        showrows(`Images found in ${name}`);
        return true;
    }

    // Lists a file's bytes and shows the listing. A large file is taken in
    // steps, with the page answering in between; a newer open ends an older
    // one at its next step.
    // file.source, when given, is the File that holds the image, which stays
    // there (bridge.listfile).
    async function showbytes(number, bridge, file) {
        const size = file.source?.size ?? file.bytes.length;
        const large = size > KSTEP_SIZE;
        const stale = async () => {
            if (large) {
                await nexttask();
            }
            return number !== page.opening;
        };
        if (large) {
            status([`Listing ${file.title}\u2026`]);
        }
        if (await stale()) {
            return;
        }
        performance.mark("korvel-read");
        const { KSOURCE_OK, KSOURCE_BAD_RECORD } = bridge.constants;
        const source = file.source;
        let opened;
        try {
            opened = source === undefined ? bridge.list(file.bytes) : await bridge.listfile(source);
            if (opened === null || number !== page.opening) {
                return;
            }
            let slice = performance.now();
            while (opened.result === KSOURCE_OK) {
                const more = source === undefined ? bridge.walk(KWALK_RECORDS) : await bridge.walkfile(KWALK_RECORDS);
                if (more === null || number !== page.opening) {
                    return;
                }
                if (!more) {
                    break;
                }
                if (performance.now() - slice >= KWALK_SLICE) {
                    await nexttask();
                    if (number !== page.opening) {
                        return;
                    }
                    slice = performance.now();
                }
            }
        } catch (error) {
            if (number === page.opening) {
                refuse([bridge.constants.KREAD_ERROR, `${file.title}: ${error.message}`]);
            }
            return;
        }
        const walked = bridge.walked();
        const result = opened.result !== KSOURCE_OK ? opened.result
            : walked.stopped >= 0 ? KSOURCE_BAD_RECORD : KSOURCE_OK;
        file.listed = { ...opened, ...walked, result };
        file.found = symbols.find(file.listed);
        performance.measure("korvel-listed", { start: "korvel-read", detail: { memory: bridge.memory() } });
        file.size = size;
        file.bytes = null;
        file.source = undefined;
        file.bridge = bridge;
        if (await stale()) {
            return;
        }
        showlisting(file);
        ui.listing.setAttribute("aria-busy", "false");
        // Shown once the next frame, which draws what was just built, has
        // been painted: a message posted from its animation callback is
        // handled after the frame's paint.
        requestAnimationFrame(async () => {
            await nexttask();
            if (number === page.opening) {
                performance.measure("korvel-shown", "korvel-open");
            }
        });
    }

    // Tapes ----------------------------------------------------------------

    // Each column's title, shown beside its cell on a narrow screen.
    const KFILE_TITLES = { n: "N", name: "name", type: "type", length: "length", start: "start",
        check: "checksums", image: "image" };

    // Walks a tape and lists its files in #files, one row
    // each, as korvel-tape list has them.
    function showtape(bridge, name, bytes) {
        const { files, fault, extension } = bridge.tape(bytes);
        page.tape = { kind: "tape", name, bytes, files, fault, extension, warnings: [], current: -1 };
        showrows("Files on the tape");
    }

    // The rows of tape.files, one a file.
    function showrows(title) {
        ui["tape-title"].textContent = title;
        const items = document.createDocumentFragment();
        page.tape.files.forEach((file, index) => {
            const item = document.createElement("li");
            const button = document.createElement("button");
            button.type = "button";
            button.className = "file";
            button.dataset.file = String(index);
            button.disabled = !file.hasdata;
            // The rows are one stop of Tab, the arrows move among them.
            button.tabIndex = -1;
            // The row's name is its text, the cells apart by blanks; on a
            // narrow screen each cell shows its column's title.
            for (const [field, text] of [["n", file.n], ["name", file.name], ["type", file.type],
                ["length", file.length], ["start", file.start], ["check", file.check], ["image", file.image]]) {
                const cell = document.createElement("span");
                cell.className = field;
                cell.dataset.title = KFILE_TITLES[field];
                cell.textContent = text;
                button.append(cell, " ");
            }
            item.append(button);
            items.append(item);
        });
        ui.files.replaceChildren(items);
        const first = ui.files.querySelector("button:enabled");
        if (first !== null) {
            first.tabIndex = 0;
        }
        ui.tape.hidden = false;
    }

    async function showfile(number, bridge, index) {
        const file = page.tape.files[index];
        page.tape.current = index;
        for (const button of ui.files.querySelectorAll("button")) {
            const current = Number(button.dataset.file) === index;
            button.setAttribute("aria-current", String(current));
            button.tabIndex = current ? 0 : -1;
        }
        const label = file.name === "" || file.name === "-" ? "" : ` (${file.name})`;
        let bytes;
        if (page.tape.kind === "found") {
            bytes = bridge.resolve(page.tape.bytes, index);
        } else {
            bytes = page.tape.bytes.subarray(file.data, file.data + file.size);
        }
        await showbytes(number, bridge, {
            title: page.tape.kind === "found" ? file.locator : `${page.tape.name}, file ${file.n}${label}`,
            save: `${basename(page.tape.name)}-${file.n}`,
            bytes,
        });
    }

    ui.files.addEventListener("keydown", (event) => {
        const moves = { ArrowDown: 1, ArrowUp: -1, Home: -Infinity, End: Infinity };
        const button = event.target.closest("button");
        if (moves[event.key] === undefined || button === null) {
            return;
        }
        event.preventDefault();
        const rows = [...ui.files.querySelectorAll("button:enabled")];
        const at = rows.indexOf(button);
        const next = rows[Math.min(Math.max(at + moves[event.key], 0), rows.length - 1)];
        button.tabIndex = -1;
        next.tabIndex = 0;
        next.focus();
    });

    ui.files.addEventListener("click", async (event) => {
        const button = event.target.closest("button");
        if (button === null || page.tape === null || !mayleave()) {
            return;
        }
        const number = beginopen();
        ui.listing.setAttribute("aria-busy", "true");
        await showfile(number, page.bridge, Number(button.dataset.file));
    });

    // The controls that act on a listing shown.
    const KLISTING_CONTROLS = ["save-listing", "edit", "save-image", "save-tape", "search", "find-previous",
        "find-next", "goto-line", "goto-go", "symbol-filter"];

    // Shows a file's listing: file.title names it in messages, and a saved
    // listing is file.save with .asm after it.
    function showlisting(file) {
        const { title, save, size, listed, found, bridge } = file;
        const { lines } = listed;
        page.view = { title, save, size, listed, lines, ...found, bridge, window: null, first: 0, last: 0, landed: -1,
            hits: null, hit: -1, lineheight: listing.lineheight(), open: page.opening };
        ui.example.hidden = true;
        listing.show();

        for (const id of KLISTING_CONTROLS) {
            ui[id].disabled = false;
        }
        editor.stopediting();
        ui.problems.replaceChildren();
        ui["symbol-filter"].value = "";
        editor.filltapefields();
        symbols.show();
        search.findall();
        reportlisting(listed, lines, size);
        reporttape();
    }

    // The file of the listing shown can no longer be read (it changed or went
    // away on disk): nothing is shown, as for a file refused.
    function lost(error) {
        if (page.view !== null) {
            refuse([page.bridge.constants.KREAD_ERROR, `${page.view.title}: ${error.message}`]);
        }
    }

    // Whether the bytes that aHold (a promise of bridge.hold or another of
    // its reads) put into the module are there for aView: false when another
    // listing is shown by then, or when the file cannot be read (lost).
    async function held(aView, aHold) {
        try {
            return await aHold && page.view === aView;
        } catch (error) {
            lost(error);
            return false;
        }
    }

    // Nothing shown: a tape of which no file is listed, or a file refused.
    function clearview() {
        page.view = null;
        search.stop();
        listing.clear();
        symbols.clear();
        for (const id of KLISTING_CONTROLS) {
            ui[id].disabled = true;
        }
        editor.clear();
    }

    function shownothing() {
        clearview();
        const files = page.tape.files.length;
        status([`${page.tape.name}: ${plural(files, "file", "files")}, ${files === 1 ? "which does not pass" : "none of which passes"} ` +
            `the image check${files === 0 ? "" : "; choose one to list it all the same"}.`]);
        reporttape();
    }

    // The warnings of the file shown (its checksums, a header that misfits
    // its data), and why the walk over the tape stopped short, as
    // korvel-tape says them.
    function reporttape() {
        if (page.tape !== null && page.tape.current >= 0 && page.view !== null) {
            for (const warning of page.tape.files[page.tape.current].warnings) {
                const p = document.createElement("p");
                p.className = "warning";
                p.textContent = `korvel-tape: warning: ${page.tape.name}: ${warning}`;
                ui.status.append(p);
            }
        }
        for (const warning of page.tape?.warnings ?? []) {
            const p = document.createElement("p");
            p.className = "warning";
            p.textContent = `korvel-find: ${warning}`;
            ui.status.append(p);
        }
        if (page.tape !== null && page.tape.fault !== "") {
            const p = document.createElement("p");
            p.className = "error";
            p.textContent = `korvel-tape: error: ${page.tape.name}: ${page.tape.fault}`;
            ui.status.append(p);
        }
    }

    function reportlisting(listed, lines, size) {
        const { bridge } = page;
        const { KSOURCE_OK, KPARSER_ERROR } = bridge.constants;
        const name = page.view.title;
        const listedlines = `${plural(lines, "line", "lines")} listed`;
        if (listed.result === KSOURCE_OK) {
            status([`${name}: ${listedlines}, ${plural(page.view.symbols.size, "symbol", "symbols")}.`]);
        } else if (listed.stopped >= 0) {
            const before = listed.record - 1;
            status([KPARSER_ERROR,
                `${name}: the listing stopped at line record ${count(listed.record)}, a malformed ` +
                `record whose header byte is at offset ${count(listed.stopped)} (${bridge.hex(listed.stopped)}) ` +
                `of the image's ${count(size)} bytes; the ${plural(before, "record", "records")} ` +
                `before it ${before === 1 ? "is" : "are"} listed.`], true);
        } else {
            status([KPARSER_ERROR,
                `${name}: nothing listed: ${listed.why || `result ${listed.result}`} ` +
                `(${count(size)} bytes).`], true);
        }
    }

    // Choosing a file ------------------------------------------------------

    // The input is emptied after each choice, so that choosing the same file
    // again (changed, or to throw the edits away) opens it again.
    ui.image.addEventListener("change", () => {
        const file = ui.image.files[0];
        ui.image.value = "";
        if (file !== undefined && mayleave()) {
            openfile(file);
        }
    });

    // The example of the examples directory, inside the page.
    const KEXAMPLE_NAME = "sum.zeb";
    const KEXAMPLE = "@EXAMPLE@";
    ui["open-example"].addEventListener("click", async () => {
        if (!mayleave()) {
            return;
        }
        const number = beginopen();
        ui.listing.setAttribute("aria-busy", "true");
        const bytes = Uint8Array.from(atob(KEXAMPLE), (c) => c.charCodeAt(0));
        const bridge = await bridgeready();
        if (bridge === null) {
            return;
        }
        await openbytes(number, bridge, KEXAMPLE_NAME, bytes);
        ui.listing.focus();
    });

    window.addEventListener("beforeunload", (event) => {
        if (editor.haschanges()) {
            event.preventDefault();
            event.returnValue = "";
        }
    });

    let dragdepth = 0;
    document.addEventListener("dragenter", (event) => {
        event.preventDefault();
        dragdepth += 1;
        document.body.classList.add("dropping");
    });
    document.addEventListener("dragleave", () => {
        dragdepth = Math.max(dragdepth - 1, 0);
        if (dragdepth === 0) {
            document.body.classList.remove("dropping");
        }
    });
    document.addEventListener("dragover", (event) => event.preventDefault());
    document.addEventListener("drop", (event) => {
        event.preventDefault();
        dragdepth = 0;
        document.body.classList.remove("dropping");
        const files = event.dataTransfer?.files;
        if (files !== undefined && files.length !== 0 && mayleave()) {
            openfile(files[0]);
        }
    });

    // Keys: / or Ctrl+F for Find, : or Ctrl+G for a line; / and : only
    // where they are not typed into a field.
    document.addEventListener("keydown", (event) => {
        const typing = event.target instanceof Element && event.target.closest("input, textarea") !== null;
        const control = (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey;
        const key = event.key.toLowerCase();
        const field = (control && key === "f") || (event.key === "/" && !typing && !control) ? ui.search
            : (control && key === "g") || (event.key === ":" && !typing && !control) ? ui["goto-line"] : null;
        if (field !== null && !field.disabled) {
            event.preventDefault();
            field.focus();
            field.select();
        }
    });

    ui.goto.addEventListener("submit", (event) => {
        event.preventDefault();
        if (page.view === null) {
            return;
        }
        const text = ui["goto-line"].value.trim().replaceAll(",", "");
        const line = /^[0-9]+$/.test(text) ? Number(text) : NaN;
        if (!(line >= 1 && line <= page.view.lines)) {
            ui["goto-line"].setAttribute("aria-invalid", "true");
            status([`Line ${JSON.stringify(ui["goto-line"].value)}: give a line from 1 to ${count(page.view.lines)}.`], true);
            return;
        }
        ui["goto-line"].removeAttribute("aria-invalid");
        listing.jump(line - 1);
    });

    ui.skip.addEventListener("click", (event) => {
        event.preventDefault();
        (editor.editing() ? ui.editor : ui.listing).focus();
    });

    // On a narrow screen the symbols are folded away, below the listing.
    const narrow = window.matchMedia("(max-width: 48rem)");
    ui["symbols-panel"].open = !narrow.matches;
    narrow.addEventListener("change", () => {
        ui["symbols-panel"].open = !narrow.matches;
    });

    page.loading.then((bridge) => {
        page.bridge = bridge;
        ui["tape-name"].maxLength = bridge.constants.KHEADER_NAME_SIZE;
    }, (error) => {
        status([`korvel: error: this browser cannot run the page's WebAssembly: ${error}`], true);
    });
})();
