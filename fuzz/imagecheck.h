// Lists an image as the program does and checks what must hold for any bytes
// at all. Shared by the fuzz target, its file runner and the invariant test.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct TListing {
    int iResult;       // what parsesource returned
    std::string iText; // the listing it wrote
};

// Runs parsesource over a copy of the image held in a buffer of exactly its
// size, with the listing captured.
TListing listimage(std::span<const std::uint8_t> aImage);

// Lists the image and checks it against the container's layout worked out
// independently from the raw bytes. Returns an empty text, or what is broken.
std::string checkimage(std::span<const std::uint8_t> aImage);
