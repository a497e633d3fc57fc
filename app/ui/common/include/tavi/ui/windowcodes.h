// Codes the program's windows pass each other through signals and calls
// that carry an int: the home page's requests to the main window
// (ulexGame::On_TabEvents) and the home page's page numbers
// (TabHome::ShowPage). Here, below every page, so that any page may name
// them.
#pragma once

// What the home page asks of the main window. Other codes are ignored.
enum TabEventCode : int {
    EEUI_NORMAL = 1,             // the Home tab
    EEUI_DETAIL = 2,             // a game's detail panel is up: only logged
    EEUI_BLOCK_APP = 3,          // the overlay on
    EEUI_UNBLOCK_APP = 4,        // the overlay off
    EEUI_HOME = 5,               // the Home tab (wizard finished, first login)
    EEUI_MY_GAMES = 6,           // the My Games tab
    EEUI_PHONE_PAGE = 7,         // the phone page's tab
    EEUI_ACCOUNT = 8,            // the account tab
    EEUI_DOWNLOADS = 9,          // the download tab
    EEUI_PROGRAM_UPDATE = 10,    // the program update check
    EEUI_HELP_PAGES = 11,        // the local questions and answers
    EEUI_WIZARD_START = 12,      // the set-up wizard from its start
    EEUI_WIZARD_DEVICE = 13,     // the set-up wizard at the device choice
    EEUI_CONTROLLER_NOTICE = 14  // the USB controller notice
};

// The home page's pages (TabHome::ShowPage, which the main window's tab
// buttons call); 4 is not a page.
enum HomePageNumber : int {
    HP_HOME = 1,
    HP_MY_GAMES = 2,
    HP_PHONE = 3,
    HP_ACCOUNT = 5,
    HP_DOWNLOADS = 6,
    HP_HELP = 7
};
