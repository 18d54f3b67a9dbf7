/*
 * Shows a modal error dialog through GTK and blocks until the user dismisses it. GTK must already
 * be initialised, which open_display attempts and reports as true or false.
 */
#include <gtk/gtk.h>

#include "platform/message_box.h"

namespace platform {

bool open_display() {
    return gtk_init_check(nullptr, nullptr);
}

void show_error_box(const std::string& title, const std::string& message) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // GTK 3.24 draws no icon for an error message by itself.
    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_show_all(dialog);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // The destroyed dialog leaves the screen only once its pending events are handled, and no main
    // loop need be running here to do that.
    while (gtk_events_pending()) {
        gtk_main_iteration();
    }
}

}  // namespace platform
