// The scoped temporary folder for Windows now lives with the other file
// helpers; this header stays for the tests that include it by this name.
#pragma once

#include "support/files.h"
