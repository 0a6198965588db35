#pragma once
// The workbench's main window: a modal Allegro dialog with the File, Methods
// and About menus, the scale-factor field and the Zoom button. It owns the
// opened picture and the result of the last run.

#include <allegro.h>

#include <memory>

#include "app/workbench.h"
#include "image/bitmap.h"

class CGui {
public:
    // Picks the toolkit colours: the video mode must be set. `workbench`
    // names the methods and runs them; it must outlive the window.
    explicit CGui(IWorkbench& workbench);
    ~CGui();  // releases both pictures
    CGui(const CGui&) = delete;
    CGui& operator=(const CGui&) = delete;

    // Menus from the application's registry, then the dialog objects.
    void buildDialog();
    // Runs the dialog until Exit or Esc.
    void execute();

    // The opened picture at (50, 100).
    void showSource();
    // Where showSource drew, back to the window's grey.
    void clearSource();
    // The opened picture to run a method on; with none open, an alert and null.
    BITMAP* sourceForRun();
    // Replaces the result picture.
    void setResult(BitmapPtr result);
    // Shows the result in the viewer, or at (250, 100) when it cannot run.
    void previewResult();
    // Writes `picture` to the preview file and runs the viewer on it; the
    // viewer's exit code, non-zero when it did not start or the file could
    // not be written.
    static int launchViewer(BITMAP* picture, const char* title);

    // The scale field's text as the user left it.
    const char* scaleText() const;

    struct SImpl;  // public so that the Allegro callbacks can reach the state

private:
    std::unique_ptr<SImpl> impl;
};
