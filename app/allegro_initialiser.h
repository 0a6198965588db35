#pragma once
// Starts Allegro, keyboard, mouse and timer and a 640 × 480 window in the
// desktop's colour depth, leaving a grey screen with the mouse pointer on it.
// When no graphics mode can be set the process ends with exit code 1.
// Allegro itself is shut down by its own exit handler, not here.

class CAllegroInitialiser {
public:
    CAllegroInitialiser();
    ~CAllegroInitialiser();
    CAllegroInitialiser(const CAllegroInitialiser&) = delete;
    CAllegroInitialiser& operator=(const CAllegroInitialiser&) = delete;
};
