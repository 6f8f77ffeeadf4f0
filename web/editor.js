// Editing and saving the listing in page.view: the text to edit, encoded
// back into an image with korvel-encode's code and saved as an image, a tape
// or the listing, with the encoding's messages leading to their lines.
"use strict";
/* exported korvelEditor */

function korvelEditor(page) {
    const { ui, count, plural, status, basename } = page;

    // The editor holds the listing's characters as they are but the carriage
    // return, which a text area would turn into a newline.
    const KCR_SHOWN = "\u21B5";
    const toeditor = (text) => text.replaceAll("\r", KCR_SHOWN);
    const fromeditor = (text) => text.replaceAll(KCR_SHOWN, "\r");

    const editing = () => page.view !== null && !ui.editing.hidden;

    // The listing's whole text, listed by the module when it is first asked
    // for (the page otherwise keeps only the lines drawn): loadtext has it
    // listed, false when another listing is shown by then. With aEncode, the
    // image too, for bridge.encode.
    const listedtext = () => page.view.text;
    async function loadtext(aEncode) {
        const view = page.view;
        const load = async () => {
            view.text ??= await view.bridge.wholetext(view.lines);
            return view.text !== null && (!aEncode || await view.bridge.holdwhole());
        };
        return page.held(view, load());
    }

    // The text as edited, or null when it is the listing's. An edit made
    // the listing's text to compare with.
    function editedtext() {
        return page.view.edited === undefined || page.view.edited === null || page.view.edited === listedtext()
            ? null : page.view.edited;
    }

    // Whether there are edits that no save has taken: page.view.unsaved stays
    // set on the listing shown of an edited text.
    function haschanges() {
        return page.view !== null && (page.view.unsaved === true || (editedtext() ?? undefined) !== page.view.saved);
    }

    function marksaved() {
        page.view.unsaved = false;
        page.view.saved = editedtext() ?? undefined;
    }

    function startediting() {
        if (page.view.edited === undefined) {
            page.view.edited = null;
            ui.editor.value = toeditor(listedtext());
        }
        ui.listing.hidden = true;
        ui.editing.hidden = false;
        ui.edit.setAttribute("aria-pressed", "true");
        ui.edit.textContent = "Show listing";
        showcaret();
    }

    function stopediting() {
        ui.listing.hidden = false;
        ui.editing.hidden = true;
        ui.edit.setAttribute("aria-pressed", "false");
        ui.edit.textContent = "Edit listing";
    }

    // Show listing: the text as edited, encoded and listed again, so that it
    // shows as korvel will list the image saved; with an error in it the
    // editor stays, with the messages.
    async function showedited() {
        const edited = editedtext();
        if (edited === null) {
            stopediting();
            ui.listing.focus();
            return;
        }
        if (!await loadtext(true)) {
            return;
        }
        const { bridge } = page;
        const encoded = encodeview(bridge);
        if (encoded === null) {
            return;
        }
        const number = page.beginopen();
        const { title, save } = page.view;
        await page.showbytes(number, bridge, { title, save, bytes: encoded.image });
        if (page.view !== null && number === page.opening) {
            page.view.unsaved = true;
            status([`${title}: the edited listing, as it will list once saved.`, encoded.summary]);
            ui.listing.focus();
        }
    }

    ui.edit.addEventListener("click", async () => {
        if (page.view === null) {
            return;
        }
        if (editing()) {
            showedited();
        } else {
            if (!await loadtext(false)) {
                return;
            }
            startediting();
            ui.editor.focus();
        }
    });
    ui.editor.addEventListener("input", () => {
        page.view.edited = fromeditor(ui.editor.value);
    });

    // The line and column of character aAt of a text, as the messages count
    // them.
    function place(text, aAt) {
        const start = text.lastIndexOf("\n", aAt - 1) + 1;
        let line = 1;
        for (let at = text.indexOf("\n"); at >= 0 && at < start; at = text.indexOf("\n", at + 1)) {
            ++line;
        }
        return { line, column: page.bridge.columnof(text.slice(start, aAt), aAt - start) };
    }

    // Where the caret stands, as line and column.
    function showcaret() {
        const { line, column } = place(ui.editor.value, ui.editor.selectionStart);
        ui.caret.textContent = `Line ${count(line)}, column ${count(column)}`;
    }
    for (const type of ["keyup", "click", "select", "input", "focus"]) {
        ui.editor.addEventListener(type, showcaret);
    }

    // Puts the caret at a line and column of the text, as a message names them.
    function caretto(line, column) {
        if (!editing()) {
            startediting();
        }
        const text = ui.editor.value;
        let at = 0;
        for (let n = 1; n < line && at >= 0; ++n) {
            at = text.indexOf("\n", at) + 1 || -1;
        }
        at = Math.max(at, 0);
        const end = text.indexOf("\n", at) < 0 ? text.length : text.indexOf("\n", at);
        at += page.bridge.columnat(text.slice(at, end), column);
        ui.editor.focus();
        ui.editor.setSelectionRange(at, at === end ? at : at + 1);
        // The line in the middle of the text area's view.
        const lineheight = parseFloat(getComputedStyle(ui.editor).lineHeight) || 16;
        ui.editor.scrollTop = Math.max(0, (line - 1) * lineheight - ui.editor.clientHeight / 2);
        showcaret();
    }

    // The bytes of a text of Latin-1 characters, or the line and column of the
    // first character that is no byte.
    function textbytes(text) {
        const bytes = new Uint8Array(text.length);
        for (let i = 0; i < text.length; ++i) {
            const code = text.charCodeAt(i);
            if (code > 0xff) {
                return place(text, i);
            }
            bytes[i] = code;
        }
        return { bytes };
    }

    // The messages of an encoding, each a button that puts the caret on its
    // place, in the form korvel-encode writes them.
    function showproblems(diagnostics, name) {
        const items = document.createDocumentFragment();
        for (const each of diagnostics) {
            const item = document.createElement("li");
            item.className = each.error ? "error" : "warning";
            const button = document.createElement("button");
            button.type = "button";
            const where = each.line === 0 ? "" : `${each.line}:${each.column}:`;
            button.textContent = `${name}:${where} ${each.error ? "error" : "warning"}: ${each.text}`;
            if (each.line !== 0) {
                button.addEventListener("click", () => caretto(each.line, each.column));
            } else {
                button.disabled = true;
            }
            item.append(button);
            items.append(item);
        }
        ui.problems.replaceChildren(items);
    }

    // Encodes the listing, edited or not: the image, or null after the
    // messages that say why not.
    function encodeview(bridge) {
        const name = `${page.view.save}.asm`;
        const text = page.view.edited ?? listedtext();
        const read = textbytes(text);
        if (read.bytes === undefined) {
            showproblems([{ error: true, line: read.line, column: read.column,
                text: "a character that is not a byte (Latin-1): nothing saved" }], name);
            status([`korvel-encode: error: ${name}:${read.line}:${read.column}: a character that is not a byte`], true);
            return null;
        }
        const { KENCODE_OK, KENCODE_ERRORS, KENCODE_BAD_LIKE, KENCODE_NO_MEMORY } = bridge.constants;
        const encoded = bridge.encode(read.bytes);
        const { result, why, diagnostics, summary } = encoded;
        if (result === KENCODE_NO_MEMORY) {
            status([`korvel-encode: error: ${why}`], true);
            return null;
        }
        if (result === KENCODE_BAD_LIKE) {
            // As korvel-encode --like says of it.
            ui.problems.replaceChildren();
            status([`korvel-encode: error: ${page.view.title}: ${why}`,
                "Nothing saved: an image is saved only from a listing of an image."], true);
            return null;
        }
        showproblems(diagnostics, name);
        const errors = diagnostics.filter((each) => each.error).length;
        if (result !== KENCODE_OK) {
            const refused = why || `${plural(errors, "error", "errors")} in the listing`;
            status([`korvel-encode: ${name}: ${summary === "" ? refused : summary}; nothing saved`,
                result === KENCODE_ERRORS ? "The messages below lead to their lines." : refused], true);
            if (errors !== 0 && !editing()) {
                startediting();
            }
            return null;
        }
        return {
            image: encoded.image,
            summary: `korvel-encode: ${name}: ${summary}`,
            changed: encoded.text !== (text.endsWith("\n") || text === "" ? text : `${text}\n`),
        };
    }

    function reportsaved(encoded, saved, size) {
        status([`${encoded.summary}; ${count(size)} bytes saved as ${saved}.`,
            ...(encoded.changed ? ["Lines written as in a source are saved in korvel's layout, as it will list them."] : [])]);
    }

    ui["save-image"].addEventListener("click", async () => {
        if (page.view === null || !await loadtext(true)) {
            return;
        }
        const encoded = encodeview(page.bridge);
        if (encoded !== null) {
            download(encoded.image, `${page.view.save}.zeb`);
            marksaved();
            reportsaved(encoded, `${page.view.save}.zeb`, encoded.image.length);
        }
    });

    // The file of a tape (aKind "tape") or of those found in a disk or
    // snapshot ("found") shown, or null when what is shown is none.
    function tapefile(aKind = "tape") {
        const { tape } = page;
        return tape !== null && tape.kind === aKind && tape.current >= 0 ? tape.files[tape.current] : null;
    }

    // Save tape: an image from a tape saves as that tape with its file
    // replaced, every other block as it was; any other as a .tap of one code
    // file, as korvel-tape wrap makes it.
    ui["save-tape"].addEventListener("click", async () => {
        if (page.view === null || !await loadtext(true)) {
            return;
        }
        const file = tapefile();
        const fromtape = file !== null;
        const starttext = ui["tape-start"].value.trim();
        const changed = {
            name: ui["tape-name"].value !== page.view.tapefields.name,
            start: starttext !== page.view.tapefields.start,
        };
        // A file's own header may stay as it is; any other start is needed.
        const { bridge } = page;
        const { KHEADER_NAME_SIZE, KBAD_START, KBAD_NAME, KREPLACE_NAME, KREPLACE_START } = bridge.constants;
        const start = fromtape && !changed.start ? 0 : bridge.address(starttext);
        const name = textbytes(ui["tape-name"].value);
        if (start === null || name.bytes === undefined || name.bytes.length > KHEADER_NAME_SIZE) {
            startediting();
            (start === null ? ui["tape-start"] : ui["tape-name"]).focus();
            status([`korvel-tape: error: ${start === null ? KBAD_START : KBAD_NAME}`], true);
            return;
        }
        const encoded = encodeview(bridge);
        if (encoded === null) {
            return;
        }
        const what = fromtape
            ? (file.header && changed.name ? KREPLACE_NAME : 0) | (file.header && changed.start ? KREPLACE_START : 0) : 0;
        const saved = bridge.savetape(name.bytes, start, fromtape ? page.tape.bytes : null, fromtape ? Number(file.n) : 0,
            what);
        if (saved.bytes === undefined) {
            status([`korvel-tape: error: ${saved.why}: nothing saved`], true);
            return;
        }
        const saveas = fromtape ? `${basename(page.tape.name)}${page.tape.extension}`
            : `${page.view.save}.tap`;
        download(saved.bytes, saveas);
        marksaved();
        reportsaved(encoded, fromtape ? `${saveas}, file ${file.n} replaced` : saveas, saved.bytes.length);
    });

    // The name and load address for Save tape: those of the tape file shown,
    // else the name that its container gives a file found, or the file's
    // name, and none.
    function filltapefields() {
        const file = tapefile();
        const found = tapefile("found");
        if (file !== null && file.header) {
            ui["tape-name"].value = file.bytename;
            ui["tape-start"].value = file.loadstart < 0 ? "" : String(file.loadstart);
        } else if (file !== null) {
            // A file without a header keeps having none.
            ui["tape-name"].value = "";
            ui["tape-start"].value = "";
        } else {
            ui["tape-name"].value = found !== null && found.bytename !== "" ? found.bytename
                : basename(page.view.title).replace(/[^\x20-\x7e]/g, "").slice(0, page.bridge.constants.KHEADER_NAME_SIZE);
            ui["tape-start"].value = found === null || found.loadstart < 0 ? "" : String(found.loadstart);
        }
        page.view.tapefields = { name: ui["tape-name"].value, start: ui["tape-start"].value };
    }

    // Saving ---------------------------------------------------------------

    function download(bytes, name) {
        const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
        const link = document.createElement("a");
        link.href = url;
        link.download = name;
        document.body.append(link);
        link.click();
        link.remove();
        // The download has taken the bytes long before.
        setTimeout(() => URL.revokeObjectURL(url), 60000);
    }

    // While the listing is edited, the text as edited is saved.
    ui["save-listing"].addEventListener("click", async () => {
        if (page.view === null) {
            return;
        }
        const edited = editing() ? editedtext() : null;
        if (edited === null) {
            const view = page.view;
            let bytes = null;
            const load = async () => {
                bytes = await view.bridge.whole(view.lines);
                return bytes !== null;
            };
            if (await page.held(view, load())) {
                download(bytes, `${view.save}.asm`);
            }
            return;
        }
        const read = textbytes(edited);
        if (read.bytes === undefined) {
            status([`korvel: error: ${page.view.save}.asm:${read.line}:${read.column}: a character that is not a byte (Latin-1): nothing saved`], true);
            return;
        }
        download(read.bytes, `${page.view.save}.asm`);
        marksaved();
        status([`The edited listing: ${count(read.bytes.length)} bytes saved as ${page.view.save}.asm.`]);
    });

    // Nothing to edit.
    function clear() {
        stopediting();
        ui.editor.value = "";
        ui.problems.replaceChildren();
    }

    return { editing, haschanges, startediting, stopediting, showcaret, caretto, filltapefields, clear };
}
