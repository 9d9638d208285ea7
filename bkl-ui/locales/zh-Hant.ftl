# Brisklet interface texts: Traditional Chinese (zh-Hant).
# Every catalogue holds the same keys in the same order; arguments are always texts.

app-title = Brisklet
sticky-count = { $n ->
        [one] { $n } 張便籤
       *[other] { $n } 張便籤
    }
dock-hint = Brisklet 在狀態區域中執行
exit = 結束
delete = 刪除
delete-arm = 刪除？
welcome-title = 歡迎使用 Brisklet
welcome-body =
    三步上手（邊做邊勾選）：
    - [ ] ① 點擊內文開始輸入 — 試試工具列裡的粗體和清單
    - [ ] ② 把指標移到螢幕邊緣，打開邊緣看板
    - [ ] ③ 按 { $hotkey } 一秒速記
    筆記是 { $dir } 中的純 Markdown 檔案 — 隨時可用 Obsidian 打開。
whatsnew-title = 新功能 · v{ $version }
whatsnew-body = 本版本新增（勾選試試）：
error-save = 儲存失敗：
create-note-failed = 建立便籤失敗：
quick-add-hint = 輸入一則便籤…
edge-title = 邊緣看板
inbox = 收件匣
board = 清單
new-board = 新增清單
board-limit = 最多 20 個清單
sticky-hint = 點擊編輯 · 拖曳標題移動
untitled = 未命名
rename-board = 重新命名
delete-board = 刪除清單
delete-board-arm = 刪除「{$name}」？
due-tonight = 今晚
due-tonight-late = 今晚稍晚
due-abs-today = 今天 { $t }
due-abs-tomorrow = 明天 { $t }
due-toast-set = 已設為 { $t }
due-toast-clear = 提醒已清除
due-bar-set = 已設 · { $t }
undo = 復原
due-tomorrow = 明天上午
due-next-monday = 下週一
due-clear = 清除提醒
due-clear-short = 清除
due-in-min = { $n } 分鐘後
due-in-hours = { $n } 小時後
due-in-days = { $n } 天後
due-overdue = 已逾期
export = 匯出
import = 匯入
migrate = 遷移…
export-done = { $n ->
        [one] 已匯出 { $n } 則便籤
       *[other] 已匯出 { $n } 則便籤
    }
export-done-to = { $n ->
        [one] 已匯出 { $n } 則便籤至 { $path }（無法開啟檔案選擇器詢問位置）
       *[other] 已匯出 { $n } 則便籤至 { $path }（無法開啟檔案選擇器詢問位置）
    }
import-done = { $n ->
        [one] 已匯入 { $n } 則便籤 + { $a ->
            [one] { $a } 張圖片
           *[other] { $a } 張圖片
        }（略過 { $m } 個）
       *[other] 已匯入 { $n } 則便籤 + { $a ->
            [one] { $a } 張圖片
           *[other] { $a } 張圖片
        }（略過 { $m } 個）
    }
import-failed-files = { $n ->
        [one] 有 { $n } 個檔案未能匯入；第一個是 { $name }：{ $reason }
       *[other] 有 { $n } 個檔案未能匯入；第一個是 { $name }：{ $reason }
    }
migrate-done = { $n ->
        [one] 已遷移 { $n } 則便籤
       *[other] 已遷移 { $n } 則便籤
    }
migrate-cut = { $n ->
        [one] 只遷移了前 { $n } 項（略去 { $m } 項）
       *[other] 只遷移了前 { $n } 項（略去 { $m } 項）
    }
due-custom = 自訂
due-plus-30m = +30 分鐘
due-plus-1h = +1 小時
due-day-today = 今天
due-day-tomorrow = 明天
due-day-after = 後天
due-set = 設定提醒
due-preview-future = 將在 { $t } 提醒
due-preview-past = { $t } 已過 · 將立即提醒
repeat-none = 不重複
repeat-label = 重複
sheet-remind = 提醒
sheet-color = 紙張顏色
tip-remind = 提醒
tip-color = 紙張顏色
tip-done = 切換完成
tip-delete = 刪除
tip-preview = 預覽
tip-edit = 編輯
move-to = 移動到
repeat-daily = 每天
repeat-weekly = 每週
repeat-workdays = 工作日
repeat-monthly = 每月
lang = 語言
settings-theme = 主題
fmt-bold = 粗體
fmt-italic = 斜體
fmt-strike = 刪除線
fmt-code = 程式碼
fmt-heading = 標題
fmt-list = 項目清單
fmt-check = 待辦清單
opacity-unfocused = 失焦時的不透明度
opacity-sub = 便籤失焦時的不透明度（10–100%）；取得焦點的視窗始終為 100%。變更即時生效並自動儲存。
sec-general = 一般
sec-sticker = 便籤
launch-at-login = 登入 { $os } 時啟動
sec-reminders = 提醒
notify-enabled = 系統通知已開啟
notify-open-settings = 通知設定…
notify-denied = 通知已關閉：此桌面沒有執行通知服務，到期提醒將改為顯示在看板上。
notify-open = 開啟通知設定…
notify-denied-sub = 此桌面沒有執行通知服務；到期提醒將改為顯示在看板上。
sec-data = 資料
vault-label = 筆記資料夾
reveal-in-finder = 在檔案管理器中顯示
reveal-in-explorer = 在檔案總管中顯示
vault-change = 更改…
vault-pick-unavailable = 無法開啟資料夾選擇器：桌面的檔案選擇入口不存在或沒有回應，也沒有安裝 zenity 或 kdialog。安裝 zenity 或 kdialog 即可選擇筆記資料夾。
vault-recent-current = 目前
vault-recent-missing = 不存在
filename-date-prefix = 新便籤檔名加日期前綴
calendar-sync = 將提醒寫為 iCalendar 行程（本機檔案）
calendar-sync-denied = 行事曆資料夾無法寫入 — 請允許寫入 ~/.config/Brisklet/calendars/events 後重新開啟
calendar-sync-done = { $n ->
        [one] 已同步 { $n } 則提醒到行事曆
       *[other] 已同步 { $n } 則提醒到行事曆
    }
reminders-sync = 將提醒寫為 iCalendar 待辦（本機檔案）
reminders-sync-denied = 提醒事項資料夾無法寫入 — 請允許寫入 ~/.config/Brisklet/calendars/reminders 後重新開啟
reminders-sync-done = { $n ->
        [one] 已將 { $n } 項寫為 iCalendar 待辦事項
       *[other] 已將 { $n } 項寫為 iCalendar 待辦事項
    }
open-in-obsidian = 在 Obsidian 中打開
reveal-note = 顯示便籤檔案
url-note-added = 已從連結新增便籤
tray-hide-stickers = 隱藏便籤
stickers-hidden = { $hotkey ->
        [none] 已隱藏全部便籤
       *[other] 已隱藏全部便籤（按 { $hotkey } 恢復）
    }
stickers-shown = 已顯示全部便籤
daily-append = 同時把速記附加到今天的日記
daily-append-heading = 附加到標題下
daily-append-heading-hint = 例如 Quick Notes（留空 = 檔案末尾）
noshare-stickers = 螢幕分享與錄影時隱藏便籤
noshare-stickers-sub = 在本系統上無效：X11 允許任何程式擷取任何視窗
data = 資料
board-name = 清單名稱
create = 建立
quick-add-dest = 儲存到收件匣
tip-close = 關閉
quick-hint-save = 新增
quick-hint-close = 關閉
quick-hint-global = 隨處喚出
new-note = 新增便籤
quick-add-title = 速記
tray-quick-add = 快速新增
menu-file = 檔案
menu-view = 顯示方式
menu-window = 視窗
menu-help = 輔助說明
menu-file-new = 新增便籤
menu-edit = 編輯
menu-edit-undo = 還原
menu-edit-redo = 重做
menu-edit-cut = 剪下
menu-edit-copy = 拷貝
menu-edit-paste = 貼上
menu-edit-select-all = 全選
tip-pin = 置頂（永遠在最前）
tip-unpin = 取消置頂
follow-spaces = 在所有工作區顯示
follow-spaces-tip = 在所有工作區顯示（在每個工作區都可見）
board-count = { $count ->
        [one] { $count } 則便籤 · { $pins } 則置頂
       *[other] { $count } 則便籤 · { $pins } 則置頂
    }
search-hint = 搜尋標題
board-count-filtered = { $total } 則中的 { $count } 則
empty-create-first = 還沒有便籤 — 建立第一則吧
sort-modified = 最近修改
sort-created = 建立時間
sort-short-modified = 修改
today = 今天
today-head = 今天
today-overdue = 已逾期
today-due = 今天到期
today-pinned = 置頂
today-touched = 今天記下
today-done = 已完成
board-this-week = 本週
board-older = 更早 · { $n }
today-strip = 今天 · { $n }
today-empty = { $hotkey ->
        [none] 今天沒有便籤
       *[other] 今天沒有便籤 — 按 { $hotkey } 記一則
    }
no-match-clear = 無符合項目 · 清除篩選
sort-short-created = 建立
tray-show-edge = 顯示邊緣看板
tray-pause-pins = 暫停所有置頂
settings = 設定…
settings-window = 設定
hotkeys-sub = 被其他程式占用的全域快速鍵會自動讓開。便籤內使用常見的 Ctrl 快速鍵。狀態區域選單的所有操作也在便籤標題列與面板標題的右鍵選單中。
sec-about = 關於
rel-yesterday = 昨天
rel-mon = 週一
rel-tue = 週二
rel-wed = 週三
rel-thu = 週四
rel-fri = 週五
rel-sat = 週六
rel-sun = 週日
rel-next-mon = 下週一
rel-next-tue = 下週二
rel-next-wed = 下週三
rel-next-thu = 下週四
rel-next-fri = 下週五
rel-next-sat = 下週六
rel-next-sun = 下週日
fmt-quote = 引用
fmt-hr = 分隔線
search-empty = 沒有符合的便籤
search-clear = 清除搜尋
board-empty = 這個清單是空的
board-empty-hint = 用 + 按鈕新增便籤
vault-unreachable-title = 無法存取筆記資料夾
vault-unreachable-body = Brisklet 無法存取你的筆記資料夾。編輯內容暫存在記憶體中，恢復後自動儲存。
vault-unreachable-path = 路徑：{$path}
vault-unreachable-reason = 原因：{$reason}
vault-switch-denied-held = 無法切換 — 該筆記資料夾已被另一個實例使用。已保留目前資料夾。
vault-switch-denied-io = 無法切換 — 鎖定筆記資料夾失敗。已保留目前資料夾。
vault-lost-banner = 筆記資料夾無法存取 · 編輯暫存在記憶體中，恢復後自動儲存
vault-held-banner = 筆記資料夾被另一個 Brisklet 佔用 · 編輯暫時另行保留，釋放後自動儲存
vault-open-location = 打開位置
tray-notif-warn = 通知已關閉 — 點擊開啟桌面的通知設定
tray-notif-warn-none = 通知已關閉 — 到期提醒會顯示在看板上
reminder-notif-blocked = 到期：{ $title }（通知已關閉，因此只在這裡顯示）
notify-post-failed = 無法顯示通知：{ $title }
hotkeys = 快速鍵
hk-tab = 插入兩個空格
hk-global = 全域快速鍵 — 任何程式在前景時都可用
hk-quick = 在快速新增視窗中
hk-note = 在便籤中
hk-quick-save = 將輸入的文字儲存為新便籤
hk-quick-close = 關閉視窗，不儲存
git-history-toggle = 自動版本歷史（Git）
git-history-sub = 每次變更都會儲存為本機 Git 快照 — 在下方瀏覽時間軸。不上雲，不連網。
git-history-view = 檢視歷史
git-history-collapse = 收合歷史
git-history-empty = 尚無歷史
git-history-restore-hint = 可在筆記資料夾中用 Git 還原舊版本
update-toggle = 自動檢查更新
about-version = 版本 v{ $version }
update-check = 檢查更新
update-off = 自動檢查更新已關閉
update-checking = 正在檢查更新…
update-current = 已是最新 — v{ $version }
update-available = 有新版本 { $version }
update-notes = 更新內容：{ $notes }
update-now = 下載
update-downloading = 正在下載… { $pct }%
update-downloading-indet = 正在下載…
update-verifying = 正在驗證 sha256…
update-installing = 正在安裝… 重新啟動前會自動儲存便籤和版面
update-failed = 更新失敗：{ $reason }
update-failed-server = 更新失敗：無法從更新伺服器取得更新資訊（{ $reason }），請檢查網路連線，稍後再試
update-failed-unusable = 更新失敗：收到的不是更新資訊（網路登入頁面就會這樣）。請先登入網路，或稍後再試。
update-restart-failed = 安裝後重新啟動失敗 — 舊版本繼續運作；下個週期會重新檢查更新
update-open-dmg = 改為打開安裝檔
update-notify-title = 有新版本可用
update-notify-body = Brisklet { $version } 已發布 — 可在設定中更新。
sec-advanced = 進階
sec-update = 更新
notify-pending-note = 點擊通知暫時不會打開對應便籤（已知限制）
notify-pending-sub = 通知由桌面的通知服務顯示
notify-settings-none = 此桌面沒有可開啟的通知設定；到期提醒會顯示在看板上。
notify-settings-none-on = 此桌面沒有可開啟的通知設定；通知已開啟，到期提醒會以桌面通知顯示。
calendar-sync-failed = 行事曆同步失敗：{ $reason }
reminders-sync-failed = 提醒事項同步失敗：{ $reason }
transfer-failed = 資料傳輸失敗 — 詳情見日誌
transfer-no-chooser = 無法開啟檔案選擇器：桌面的檔案選擇入口不存在或沒有回應，也沒有安裝 zenity 或 kdialog。請安裝 zenity 或 kdialog 以選擇要匯入的內容。
transfer-failed-on = 資料傳輸失敗：{ $reason }。請確認它存在且你有讀寫權限，然後重試。
paste-oversize = 圖片超過 50 MB — 已取消貼上
paste-write-failed = 圖片儲存失敗 — 已取消貼上
paste-read-failed = 無法讀取剪貼簿中的圖片 — 已取消貼上
board-name-invalid = 清單名稱無效（為空、以 "." 開頭、含路徑字元或超過 40 個字元）
board-name-exists = 已存在同名清單
weekday-next = 下
err-banner = 檔頭解析失敗 · 以純文字顯示
sticky-placeholder = 輸入便籤內容…
sticky-too-large = 便籤過大，無法在此編輯 · 僅供檢視
sticky-cut = 只顯示到第 { $line } 行（共 { $lines } 行）· 其餘 { $size } 未顯示
sticky-title-placeholder = 標題…
vault-left-out = 無法讀取，未載入看板：{ $path }
text-kept = 此便籤現不在筆記庫中；你輸入的內容已儲存在 { $path }
note-file-removed = 此便籤的檔案已被其他程式刪除；你在此輸入的內容儲存在 { $path }，離開便籤後它將關閉
unsaved-kept-last-time = Brisklet 上次結束時未能儲存的內容已保存在 { $path }
unsaved-lost-last-time = Brisklet 上次結束時，{ $title } 的內容既未能儲存也未能保留
unsaved-earlier-kept = 其較早的內容保存在 { $path }
vault-held-elsewhere = 另一個 Brisklet 現在佔用此筆記資料夾：在它釋放之前，你輸入的內容不會儲存到這裡，但會被保留
vault-taken-back = 另一個 Brisklet 已釋放此筆記資料夾：你輸入的內容重新儲存到這裡
vault-held-refused = 未完成：另一個 Brisklet 正在佔用此筆記資料夾。請結束它，或在設定中選擇其他筆記資料夾。
editor-failed-kept = 「{ $title }」的編輯器出錯已重開，內容已保留
editor-failed-lost = 「{ $title }」的編輯器出錯已重開，未儲存的輸入已遺失
typing-kept-nowhere = 在「{ $title }」中輸入的內容現在無處保留：既無法儲存，也沒有資料夾能存下副本
outside-change-kept = 「{ $title }」在你編輯時被其他程式修改；那個版本已保存在 { $path }
damaged-original-kept = 「{ $title }」的檔案標頭無法讀取；原來的檔案已保存在 { $path }
hidden-folder-linked = 資料夾 { $path } 是指向筆記庫之外的連結：Brisklet 不會寫入那裡
sticky-unread = 正在讀取筆記庫…
chooser-export = 將筆記匯出為 ZIP 檔案
chooser-import = 選擇要匯入的筆記資料夾
chooser-migrate = 選擇要遷移的文字或 CSV 檔案
failure-os-words = { $what }（{ $os }）
vault-switch-inside = 該資料夾位於目前筆記資料夾之內
vault-switch-contains = 該資料夾包含目前筆記資料夾
vault-switch-unreadable = 無法開啟該資料夾
list-create-failed = 無法建立列表
transfer-exporting = 匯出到 { $path }
transfer-importing = 從 { $path } 匯入
transfer-reading = 讀取 { $path }
list-separator = 、
unsaved-kept-switch = 未能儲存到剛離開的筆記資料夾的內容已保存在 { $path }
unsaved-lost-switch = { $title } 的內容既未能儲存到剛離開的筆記資料夾，也未能保留
theme-paper = 紙白
theme-ink = 墨黑
theme-cream = 奶油
theme-sage = 灰綠
head-date = { $month }{ $day }日 { $weekday }
head-date-day-digits = 1
month-1 = 1月
month-2 = 2月
month-3 = 3月
month-4 = 4月
month-5 = 5月
month-6 = 6月
month-7 = 7月
month-8 = 8月
month-9 = 9月
month-10 = 10月
month-11 = 11月
month-12 = 12月
import-file-unreadable = 無法讀取
import-file-not-text = 不是有效的文字檔
import-file-unwritable = 無法寫入筆記資料夾
transfer-failed-why = 資料傳輸失敗：{ $doing }，{ $why }。
transfer-why-inside = 壓縮檔不能寫在筆記資料夾之內
transfer-why-overlaps = 該資料夾與筆記資料夾重疊
transfer-why-too-large = 檔案大於 { $mib } 百萬位元組
transfer-why-not-text = 該檔案不是有效的文字檔
transfer-why-unknown = 原因見日誌
left-out-not-text = 不是有效的文字檔
left-out-name-not-text = 檔名編碼無效
sync-not-authorized = 未取得行事曆存取權限
sync-no-source = 沒有可用的行事曆來源（iCloud 或本機）
sync-store-failed = 無法使用行事曆儲存區
os-error-words = { $words }（系統錯誤 { $code }）
os-no-such-file = 檔案或資料夾不存在
os-permission-denied = 沒有權限
os-not-permitted = 不允許此操作
os-read-only = 檔案系統為唯讀
os-no-space = 磁碟空間不足
os-not-a-folder = 不是資料夾
os-is-a-folder = 是一個資料夾
os-already-exists = 檔案已存在
os-name-too-long = 檔名過長
os-io-error = 輸入輸出錯誤
os-network-unreachable = 網路無法連線
os-connection-refused = 連線被拒絕
vault-own-folder-is-file = 名為「.brisklet」的檔案佔據了 Brisklet 自己資料夾的位置
