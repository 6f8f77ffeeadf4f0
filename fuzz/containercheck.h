// The checks that every container reader's fuzz target makes of what a reader
// delivered for an input.
#pragma once

#include "container.h"

#include <cstddef>
#include <cstdint>
#include <span>

using TContainerReader = int (*)(std::span<const std::uint8_t>, TContainer*);

// Runs aRead over a copy of the input of exactly its size, checks what it
// delivered, and aborts with a message when a check fails. aMaxStore bounds
// the store: a number of bytes plus a multiple of the input's size.
void containercheck(TContainerReader aRead, const char* aName, const std::uint8_t* aData,
                    std::size_t aSize, std::size_t aMaxStore, std::size_t aStorePerByte);
