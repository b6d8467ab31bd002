#pragma once

// The floor's page mode (bridge_floor page): a list of rows and a stream of
// text in a bare WebKitGTK window, driven line by line through standard input.
int run_page_floor();
