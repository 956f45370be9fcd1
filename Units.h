#pragma once

// The program's start-up and end, shared by the entry and the tests that run them.

// Makes the component classes known, sets up the application object and creates the
// windows and the data module in their fixed order, then shows the splash window.
void StartUp();
// The units' end: releases the main window's state and the automation layer.
void ShutDown();
