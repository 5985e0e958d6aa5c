/*
 * Does nothing, so applied() stays false and the test is skipped.
 */
#include "tests/FileSizeLimit.h"

struct FileSizeLimit::Previous {};

FileSizeLimit::FileSizeLimit(off_t) {}

FileSizeLimit::~FileSizeLimit() = default;
