#pragma once

// Start-up: one instance per desktop, then the main dialog until it ends.
class CUpdateApp {
public:
    // Always 0: the program ends when this returns.
    int InitInstance();

private:
    // Brings an instance already running to the front; false when there is none.
    static bool ActivateRunningInstance();
};
