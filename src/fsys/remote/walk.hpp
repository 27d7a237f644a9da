#pragma once
// What callers of the server code use most: the parsed form of a server
// address and the records of a server listing.
#include "fsys/remote/mod/address.hpp"
#include "fsys/remote/mod/remote_fs.hpp"
