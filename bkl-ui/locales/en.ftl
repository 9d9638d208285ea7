# Brisklet interface texts: English (en).
# Every catalogue holds the same keys in the same order; arguments are always texts.

app-title = Brisklet
sticky-count = { $n ->
        [one] { $n } sticker
       *[other] { $n } stickers
    }
dock-hint = Brisklet lives in the status area
exit = Exit
delete = Delete
delete-arm = Delete?
welcome-title = Welcome to Brisklet
welcome-body =
    Get started in 3 steps (tick the list as you go):
    - [ ] ① Click the body and type — try bold & lists in the toolbar
    - [ ] ② Hover the screen edge for the edge board
    - [ ] ③ Press { $hotkey } to capture in a second
    Notes are plain Markdown in { $dir } — open them with Obsidian anytime.
whatsnew-title = What's new · v{ $version }
whatsnew-body = New in this version (tick to try):
error-save = Save failed:
create-note-failed = Create note failed:
quick-add-hint = Type a note…
edge-title = Edge board
inbox = Inbox
board = List
new-board = New list
board-limit = Up to 20 lists
sticky-hint = Click to edit · drag the title to move
untitled = Untitled
rename-board = Rename
delete-board = Delete list
delete-board-arm = Delete "{$name}"?
due-tonight = Tonight
due-tonight-late = Later tonight
due-abs-today = Today { $t }
due-abs-tomorrow = Tomorrow { $t }
due-toast-set = Set { $t }
due-toast-clear = Reminder cleared
due-bar-set = Set · { $t }
undo = Undo
due-tomorrow = Tomorrow morning
due-next-monday = Next Monday
due-clear = Clear reminder
due-clear-short = Clear
due-in-min = in { $n } min
due-in-hours = in { $n } h
due-in-days = in { $n } d
due-overdue = overdue
export = Export
import = Import
migrate = Migrate…
export-done = { $n ->
        [one] Exported { $n } note
       *[other] Exported { $n } notes
    }
export-done-to = { $n ->
        [one] Exported { $n } note to { $path } (no file chooser could be opened to ask where)
       *[other] Exported { $n } notes to { $path } (no file chooser could be opened to ask where)
    }
import-done = { $n ->
        [one] Imported { $n } note + { $a ->
            [one] { $a } image
           *[other] { $a } images
        } ({ $m } skipped)
       *[other] Imported { $n } notes + { $a ->
            [one] { $a } image
           *[other] { $a } images
        } ({ $m } skipped)
    }
import-failed-files = { $n ->
        [one] { $n } file could not be imported; the first, { $name }, { $reason }
       *[other] { $n } files could not be imported; the first, { $name }, { $reason }
    }
migrate-done = { $n ->
        [one] Migrated { $n } note
       *[other] Migrated { $n } notes
    }
migrate-cut = { $n ->
        [one] Only the first { $n } item was migrated ({ $m } left out)
       *[other] Only the first { $n } items were migrated ({ $m } left out)
    }
due-custom = Custom
due-plus-30m = +30 min
due-plus-1h = +1 h
due-day-today = Today
due-day-tomorrow = Tomorrow
due-day-after = Day after tomorrow
due-set = Set reminder
due-preview-future = Reminder at { $t }
due-preview-past = { $t } passed · will remind immediately
repeat-none = Never
repeat-label = Repeat
sheet-remind = Reminder
sheet-color = Paper color
tip-remind = Reminder
tip-color = Paper color
tip-done = Toggle done
tip-delete = Delete
tip-preview = Preview
tip-edit = Edit
move-to = Move to
repeat-daily = Daily
repeat-weekly = Weekly
repeat-workdays = Workdays
repeat-monthly = Monthly
lang = Language
settings-theme = Theme
fmt-bold = Bold
fmt-italic = Italic
fmt-strike = Strikethrough
fmt-code = Code
fmt-heading = Heading
fmt-list = Bulleted list
fmt-check = Checklist
opacity-unfocused = Opacity when unfocused
opacity-sub = Sticker opacity while unfocused (10–100%); focused windows are always 100%. Changes apply instantly and are saved automatically.
sec-general = General
sec-sticker = Sticker
launch-at-login = Launch at { $os } login
sec-reminders = Reminders
notify-enabled = System notifications are on
notify-open-settings = Notification settings…
notify-denied = Notifications are off: this desktop runs no notification service, so due reminders show on the board instead.
notify-open = Open notification settings…
notify-denied-sub = No notification service runs on this desktop; due reminders show on the board instead.
sec-data = Data
vault-label = Notes folder
reveal-in-finder = Show in file manager
reveal-in-explorer = Show in Explorer
vault-change = Change…
vault-pick-unavailable = No folder chooser could be opened: the desktop’s file chooser portal is missing or did not answer, and neither zenity nor kdialog is installed. Install zenity or kdialog to choose the notes folder.
vault-recent-current = Current
vault-recent-missing = Missing
filename-date-prefix = Date prefix for new note filenames
calendar-sync = Write reminders as iCalendar events (local files)
calendar-sync-denied = Calendar folder cannot be written — allow writing to ~/.config/Brisklet/calendars/events, then re-enable
calendar-sync-done = { $n ->
        [one] Synced { $n } reminder to the calendar
       *[other] Synced { $n } reminders to the calendar
    }
reminders-sync = Write reminders as iCalendar to-dos (local files)
reminders-sync-denied = Reminders folder cannot be written — allow writing to ~/.config/Brisklet/calendars/reminders, then re-enable
reminders-sync-done = { $n ->
        [one] Wrote { $n } item as an iCalendar to-do
       *[other] Wrote { $n } items as iCalendar to-dos
    }
open-in-obsidian = Open in Obsidian
reveal-note = Show note file
url-note-added = Note added from link
tray-hide-stickers = Hide stickers
stickers-hidden = { $hotkey ->
        [none] All stickers hidden
       *[other] All stickers hidden ({ $hotkey } to restore)
    }
stickers-shown = All stickers shown
daily-append = Also append quick notes to today's daily note
daily-append-heading = Append under heading
daily-append-heading-hint = e.g. Quick Notes (empty = end of file)
noshare-stickers = Keep stickers out of screen sharing & recordings
noshare-stickers-sub = Has no effect on this system: X11 lets every program capture every window
data = Data
board-name = List name
create = Create
quick-add-dest = Saves to Inbox
tip-close = Close
quick-hint-save = new
quick-hint-close = closes
quick-hint-global = summon anywhere
new-note = New note
quick-add-title = Quick capture
tray-quick-add = Quick add
menu-file = File
menu-view = View
menu-window = Window
menu-help = Help
menu-file-new = New Note
menu-edit = Edit
menu-edit-undo = Undo
menu-edit-redo = Redo
menu-edit-cut = Cut
menu-edit-copy = Copy
menu-edit-paste = Paste
menu-edit-select-all = Select All
tip-pin = Pin (always on top)
tip-unpin = Unpin
follow-spaces = Show on all workspaces
follow-spaces-tip = Show on all workspaces (visible on every workspace)
board-count = { $count ->
        [one] { $count } note · { $pins } pinned
       *[other] { $count } notes · { $pins } pinned
    }
search-hint = Search titles
board-count-filtered = { $count } of { $total } notes
empty-create-first = No notes yet — create the first one
sort-modified = Last modified
sort-created = Date created
sort-short-modified = Modified
today = Today
today-head = Today
today-overdue = Overdue
today-due = Due today
today-pinned = Pinned
today-touched = Captured today
today-done = Done
board-this-week = This week
board-older = Older · { $n }
today-strip = Today · { $n }
today-empty = { $hotkey ->
        [none] Nothing today
       *[other] Nothing today — capture one with { $hotkey }
    }
no-match-clear = No matches · Clear filters
sort-short-created = Created
tray-show-edge = Show edge board
tray-pause-pins = Pause all pins
settings = Settings…
settings-window = Settings
hotkeys-sub = A global hotkey another program already uses steps aside automatically. Inside a note the usual Ctrl shortcuts apply. Every action of the status area's menu is also on the right-click menu of a sticker's title row and of the board header.
sec-about = About
rel-yesterday = Yesterday
rel-mon = Mon
rel-tue = Tue
rel-wed = Wed
rel-thu = Thu
rel-fri = Fri
rel-sat = Sat
rel-sun = Sun
rel-next-mon = Next Mon
rel-next-tue = Next Tue
rel-next-wed = Next Wed
rel-next-thu = Next Thu
rel-next-fri = Next Fri
rel-next-sat = Next Sat
rel-next-sun = Next Sun
fmt-quote = Quote
fmt-hr = Divider
search-empty = No matching notes
search-clear = Clear search
board-empty = This list is empty
board-empty-hint = Create a note with the + button
vault-unreachable-title = Notes folder unreachable
vault-unreachable-body = Brisklet can't reach your notes folder. Edits stay in memory and are saved when it comes back.
vault-unreachable-path = Path: {$path}
vault-unreachable-reason = Reason: {$reason}
vault-switch-denied-held = Cannot switch — this notes folder is already in use by another instance. Kept the current folder.
vault-switch-denied-io = Cannot switch — failed to lock the notes folder. Kept the current folder.
vault-lost-banner = Notes folder unreachable · edits held in memory, auto-save on restore
vault-held-banner = Notes folder held by another Brisklet · edits kept meanwhile, saved when it lets go
vault-open-location = Open location
tray-notif-warn = Notifications are off — click to open the desktop's notification settings
tray-notif-warn-none = Notifications are off — due reminders show on the board
reminder-notif-blocked = Due: { $title } (notifications are off, so it shows only here)
notify-post-failed = Could not show a notification: { $title }
hotkeys = Shortcuts
hk-tab = Insert two spaces
hk-global = Global hotkeys — they work while any program has the keyboard
hk-quick = In the quick add window
hk-note = Inside a note
hk-quick-save = Save the typed text as a new note
hk-quick-close = Close the window without saving
git-history-toggle = Automatic version history (Git)
git-history-sub = Every change is saved as a local Git snapshot — browse the timeline below. No cloud, no network.
git-history-view = View history
git-history-collapse = Hide history
git-history-empty = No history yet
git-history-restore-hint = Restore an older version with Git in the notes folder
update-toggle = Check for updates automatically
about-version = Version v{ $version }
update-check = Check for Updates
update-off = Automatic update checks are off
update-checking = Checking for updates…
update-current = Up to date — v{ $version }
update-available = New version { $version } available
update-notes = What's new: { $notes }
update-now = Download
update-downloading = Downloading… { $pct }%
update-downloading-indet = Downloading…
update-verifying = Verifying sha256…
update-installing = Installing… notes and layout flush automatically before restart
update-failed = Update failed: { $reason }
update-failed-server = Update failed: could not get the update information from the update server ({ $reason }); check the network connection and try again later
update-failed-unusable = Update failed: what came back is not update information (a network sign-in page looks like this). Sign in to the network or try again later.
update-restart-failed = Restart after install failed — the old version keeps working; the next cycle re-checks for updates
update-open-dmg = Open the installer instead
update-notify-title = New version available
update-notify-body = Brisklet { $version } is available — update from Settings.
sec-advanced = Advanced
sec-update = Updates
notify-pending-note = Clicking a notification does not open its sticker yet (known limitation)
notify-pending-sub = Notifications are shown by the desktop's notification service
notify-settings-none = This desktop has no notification settings to open; due reminders show on the board instead.
notify-settings-none-on = This desktop has no notification settings to open; notifications are on, so due reminders show as desktop notifications.
calendar-sync-failed = Calendar sync failed: { $reason }
reminders-sync-failed = Reminders sync failed: { $reason }
transfer-failed = Data transfer failed — details in the log
transfer-no-chooser = No file chooser could be opened: the desktop’s file chooser portal is missing or did not answer, and neither zenity nor kdialog is installed. Install zenity or kdialog to choose what to import.
transfer-failed-on = Data transfer failed while { $reason }. Check that it exists and that you may read and write there, then try again.
paste-oversize = Image exceeds 50 MB — paste cancelled
paste-write-failed = Failed to save image — paste cancelled
paste-read-failed = Could not read the image from the clipboard — paste cancelled
board-name-invalid = Invalid list name (empty, starts with ".", path characters, or over 40 chars)
board-name-exists = A list with this name already exists
weekday-next = Next
err-banner = Frontmatter parse failed · shown as plain text
sticky-placeholder = Type a note…
sticky-too-large = Too large to edit here · shown read-only
sticky-cut = Shown up to line { $line } of { $lines } · { $size } more not shown
sticky-title-placeholder = Title…
vault-left-out = Left out of the board, cannot read: { $path }
text-kept = This note is not in the vault now; your text was kept in { $path }
note-file-removed = Another program removed the file of this note; what you type here is kept in { $path }, and the sticker closes when you leave it
unsaved-kept-last-time = Text that could not be saved when Brisklet last ended is kept in { $path }
unsaved-lost-last-time = The text of { $title } could not be saved nor kept when Brisklet last ended
unsaved-earlier-kept = an earlier text of it is kept in { $path }
vault-held-elsewhere = Another Brisklet now holds this notes folder: what you type is not saved to it until it lets go, and is kept meanwhile
vault-taken-back = The other Brisklet let go of this notes folder: what you typed is saved to it again
vault-held-refused = Not done: another Brisklet holds this notes folder. Quit it, or choose another notes folder in Settings.
editor-failed-kept = Editor of "{ $title }" failed and reopened; your text is kept
editor-failed-lost = Editor of "{ $title }" failed and reopened; unsaved typing lost
typing-kept-nowhere = What you type in "{ $title }" is kept nowhere now: it cannot be saved, and no folder takes a copy
outside-change-kept = "{ $title }" was changed by another program while you edited it; that version is kept in { $path }
damaged-original-kept = "{ $title }" had a header that could not be read; the file as it was is kept in { $path }
hidden-folder-linked = The folder { $path } is a link out of the notes folder: Brisklet does not write there
sticky-unread = Reading the notes folder…
chooser-export = Export the notes to a ZIP file
chooser-import = Choose a folder of notes to import
chooser-migrate = Choose a text or CSV file to migrate
failure-os-words = { $what } ({ $os })
vault-switch-inside = the folder is inside the current notes folder
vault-switch-contains = the folder contains the current notes folder
vault-switch-unreadable = the folder could not be opened
list-create-failed = Could not create the list
transfer-exporting = exporting to { $path }
transfer-importing = importing from { $path }
transfer-reading = reading { $path }
list-separator = { ", " }
unsaved-kept-switch = Text that could not be saved in the notes folder you left is kept in { $path }
unsaved-lost-switch = The text of { $title } could not be saved in the notes folder you left nor kept
theme-paper = Paper
theme-ink = Ink
theme-cream = Cream
theme-sage = Sage
head-date = { $month } { $day } · { $weekday }
head-date-day-digits = 2
month-1 = Jan
month-2 = Feb
month-3 = Mar
month-4 = Apr
month-5 = May
month-6 = Jun
month-7 = Jul
month-8 = Aug
month-9 = Sep
month-10 = Oct
month-11 = Nov
month-12 = Dec
import-file-unreadable = could not be read
import-file-not-text = is not UTF-8 text
import-file-unwritable = could not be written into the notes folder
transfer-failed-why = Data transfer failed while { $doing }: { $why }.
transfer-why-inside = the archive cannot be written inside the notes folder
transfer-why-overlaps = the folder overlaps the notes folder
transfer-why-too-large = the file is larger than { $mib } MiB
transfer-why-not-text = the file is not UTF-8 text
transfer-why-unknown = the reason is in the log
left-out-not-text = not UTF-8 text
left-out-name-not-text = its name is not UTF-8
sync-not-authorized = calendar access not authorized
sync-no-source = no calendar source (iCloud or local)
sync-store-failed = the calendar store could not be used
os-error-words = { $words } (os error { $code })
os-no-such-file = No such file or directory
os-permission-denied = Permission denied
os-not-permitted = Operation not permitted
os-read-only = Read-only file system
os-no-space = No space left on device
os-not-a-folder = Not a directory
os-is-a-folder = Is a directory
os-already-exists = File exists
os-name-too-long = File name too long
os-io-error = Input/output error
os-network-unreachable = Network is unreachable
os-connection-refused = Connection refused
vault-own-folder-is-file = a file named ".brisklet" stands where Brisklet keeps its own folder
