# Brisklet interface texts: Simplified Chinese (zh-Hans).
# Every catalogue holds the same keys in the same order; arguments are always texts.

app-title = Brisklet
sticky-count = { $n ->
        [one] { $n } 张便签
       *[other] { $n } 张便签
    }
dock-hint = Brisklet 在状态区域中运行
exit = 退出
delete = 删除
delete-arm = 删除？
welcome-title = 欢迎使用 Brisklet
welcome-body =
    三步上手（边做边勾选）：
    - [ ] ① 点击正文开始输入 — 试试工具栏里的粗体和列表
    - [ ] ② 把指针移到屏幕边缘，打开边缘看板
    - [ ] ③ 按 { $hotkey } 一秒速记
    笔记是 { $dir } 中的纯 Markdown 文件 — 随时可用 Obsidian 打开。
whatsnew-title = 新功能 · v{ $version }
whatsnew-body = 本版本新增（勾选试试）：
error-save = 保存失败：
create-note-failed = 创建便签失败：
quick-add-hint = 输入一条便签…
edge-title = 边缘看板
inbox = 收件箱
board = 列表
new-board = 新建列表
board-limit = 最多 20 个列表
sticky-hint = 点击编辑 · 拖动标题移动
untitled = 未命名
rename-board = 重命名
delete-board = 删除列表
delete-board-arm = 删除“{$name}”？
due-tonight = 今晚
due-tonight-late = 今晚稍晚
due-abs-today = 今天 { $t }
due-abs-tomorrow = 明天 { $t }
due-toast-set = 已设为 { $t }
due-toast-clear = 提醒已清除
due-bar-set = 已设 · { $t }
undo = 撤销
due-tomorrow = 明天上午
due-next-monday = 下周一
due-clear = 清除提醒
due-clear-short = 清除
due-in-min = { $n } 分钟后
due-in-hours = { $n } 小时后
due-in-days = { $n } 天后
due-overdue = 已逾期
export = 导出
import = 导入
migrate = 迁移…
export-done = { $n ->
        [one] 已导出 { $n } 条便签
       *[other] 已导出 { $n } 条便签
    }
export-done-to = { $n ->
        [one] 已导出 { $n } 条便签到 { $path }（无法打开文件选择器询问位置）
       *[other] 已导出 { $n } 条便签到 { $path }（无法打开文件选择器询问位置）
    }
import-done = { $n ->
        [one] 已导入 { $n } 条便签 + { $a ->
            [one] { $a } 张图片
           *[other] { $a } 张图片
        }（跳过 { $m } 个）
       *[other] 已导入 { $n } 条便签 + { $a ->
            [one] { $a } 张图片
           *[other] { $a } 张图片
        }（跳过 { $m } 个）
    }
import-failed-files = { $n ->
        [one] 有 { $n } 个文件未能导入；第一个是 { $name }：{ $reason }
       *[other] 有 { $n } 个文件未能导入；第一个是 { $name }：{ $reason }
    }
migrate-done = { $n ->
        [one] 已迁移 { $n } 条便签
       *[other] 已迁移 { $n } 条便签
    }
migrate-cut = { $n ->
        [one] 只迁移了前 { $n } 项（略去 { $m } 项）
       *[other] 只迁移了前 { $n } 项（略去 { $m } 项）
    }
due-custom = 自定义
due-plus-30m = +30 分钟
due-plus-1h = +1 小时
due-day-today = 今天
due-day-tomorrow = 明天
due-day-after = 后天
due-set = 设置提醒
due-preview-future = 将在 { $t } 提醒
due-preview-past = { $t } 已过 · 将立即提醒
repeat-none = 不重复
repeat-label = 重复
sheet-remind = 提醒
sheet-color = 纸张颜色
tip-remind = 提醒
tip-color = 纸张颜色
tip-done = 切换完成
tip-delete = 删除
tip-preview = 预览
tip-edit = 编辑
move-to = 移动到
repeat-daily = 每天
repeat-weekly = 每周
repeat-workdays = 工作日
repeat-monthly = 每月
lang = 语言
settings-theme = 主题
fmt-bold = 粗体
fmt-italic = 斜体
fmt-strike = 删除线
fmt-code = 代码
fmt-heading = 标题
fmt-list = 无序列表
fmt-check = 待办清单
opacity-unfocused = 失焦时的不透明度
opacity-sub = 便签失焦时的不透明度（10–100%）；获得焦点的窗口始终为 100%。更改即时生效并自动保存。
sec-general = 通用
sec-sticker = 便签
launch-at-login = 登录 { $os } 时启动
sec-reminders = 提醒
notify-enabled = 系统通知已开启
notify-open-settings = 通知设置…
notify-denied = 通知已关闭：此桌面没有运行通知服务，到期提醒将改为显示在看板上。
notify-open = 打开通知设置…
notify-denied-sub = 此桌面没有运行通知服务；到期提醒将改为显示在看板上。
sec-data = 数据
vault-label = 笔记文件夹
reveal-in-finder = 在文件管理器中显示
reveal-in-explorer = 在资源管理器中显示
vault-change = 更改…
vault-pick-unavailable = 无法打开文件夹选择器：桌面的文件选择门户不存在或没有响应，也没有安装 zenity 或 kdialog。安装 zenity 或 kdialog 即可选择笔记文件夹。
vault-recent-current = 当前
vault-recent-missing = 不存在
filename-date-prefix = 新便签文件名加日期前缀
calendar-sync = 将提醒写为 iCalendar 日程（本地文件）
calendar-sync-denied = 日历文件夹无法写入 — 请允许写入 ~/.config/Brisklet/calendars/events 后重新开启
calendar-sync-done = { $n ->
        [one] 已同步 { $n } 条提醒到日历
       *[other] 已同步 { $n } 条提醒到日历
    }
reminders-sync = 将提醒写为 iCalendar 待办（本地文件）
reminders-sync-denied = 提醒事项文件夹无法写入 — 请允许写入 ~/.config/Brisklet/calendars/reminders 后重新开启
reminders-sync-done = { $n ->
        [one] 已将 { $n } 项写为 iCalendar 待办事项
       *[other] 已将 { $n } 项写为 iCalendar 待办事项
    }
open-in-obsidian = 在 Obsidian 中打开
reveal-note = 显示便签文件
url-note-added = 已从链接添加便签
tray-hide-stickers = 隐藏便签
stickers-hidden = { $hotkey ->
        [none] 已隐藏全部便签
       *[other] 已隐藏全部便签（按 { $hotkey } 恢复）
    }
stickers-shown = 已显示全部便签
daily-append = 同时把速记追加到今天的日记
daily-append-heading = 追加到标题下
daily-append-heading-hint = 例如 Quick Notes（留空 = 文件末尾）
noshare-stickers = 屏幕共享和录屏时隐藏便签
noshare-stickers-sub = 在本系统上无效：X11 允许任何程序截取任何窗口
data = 数据
board-name = 列表名称
create = 创建
quick-add-dest = 保存到收件箱
tip-close = 关闭
quick-hint-save = 新建
quick-hint-close = 关闭
quick-hint-global = 随处唤出
new-note = 新建便签
quick-add-title = 速记
tray-quick-add = 快速添加
menu-file = 文件
menu-view = 显示
menu-window = 窗口
menu-help = 帮助
menu-file-new = 新建便签
menu-edit = 编辑
menu-edit-undo = 撤销
menu-edit-redo = 重做
menu-edit-cut = 剪切
menu-edit-copy = 拷贝
menu-edit-paste = 粘贴
menu-edit-select-all = 全选
tip-pin = 置顶（始终在最前）
tip-unpin = 取消置顶
follow-spaces = 在所有工作区显示
follow-spaces-tip = 在所有工作区显示（在每个工作区都可见）
board-count = { $count ->
        [one] { $count } 条便签 · { $pins } 条置顶
       *[other] { $count } 条便签 · { $pins } 条置顶
    }
search-hint = 搜索标题
board-count-filtered = { $total } 条中的 { $count } 条
empty-create-first = 还没有便签 — 创建第一条吧
sort-modified = 最近修改
sort-created = 创建时间
sort-short-modified = 修改
today = 今天
today-head = 今天
today-overdue = 已逾期
today-due = 今天到期
today-pinned = 置顶
today-touched = 今天记下
today-done = 已完成
board-this-week = 本周
board-older = 更早 · { $n }
today-strip = 今天 · { $n }
today-empty = { $hotkey ->
        [none] 今天没有便签
       *[other] 今天没有便签 — 按 { $hotkey } 记一条
    }
no-match-clear = 无匹配 · 清除筛选
sort-short-created = 创建
tray-show-edge = 显示边缘看板
tray-pause-pins = 暂停所有置顶
settings = 设置…
settings-window = 设置
hotkeys-sub = 被其他程序占用的全局快捷键会自动让开。便签内使用常见的 Ctrl 快捷键。状态区域菜单的所有操作也在便签标题栏和面板标题的右键菜单中。
sec-about = 关于
rel-yesterday = 昨天
rel-mon = 周一
rel-tue = 周二
rel-wed = 周三
rel-thu = 周四
rel-fri = 周五
rel-sat = 周六
rel-sun = 周日
rel-next-mon = 下周一
rel-next-tue = 下周二
rel-next-wed = 下周三
rel-next-thu = 下周四
rel-next-fri = 下周五
rel-next-sat = 下周六
rel-next-sun = 下周日
fmt-quote = 引用
fmt-hr = 分隔线
search-empty = 没有匹配的便签
search-clear = 清除搜索
board-empty = 这个列表是空的
board-empty-hint = 用 + 按钮新建便签
vault-unreachable-title = 无法访问笔记文件夹
vault-unreachable-body = Brisklet 无法访问你的笔记文件夹。编辑内容暂存在内存中，恢复后自动保存。
vault-unreachable-path = 路径：{$path}
vault-unreachable-reason = 原因：{$reason}
vault-switch-denied-held = 无法切换 — 该笔记文件夹已被另一个实例使用。已保留当前文件夹。
vault-switch-denied-io = 无法切换 — 锁定笔记文件夹失败。已保留当前文件夹。
vault-lost-banner = 笔记文件夹无法访问 · 编辑暂存在内存中，恢复后自动保存
vault-held-banner = 笔记文件夹被另一个 Brisklet 占用 · 编辑暂时另行保留，释放后自动保存
vault-open-location = 打开位置
tray-notif-warn = 通知已关闭 — 点击打开桌面的通知设置
tray-notif-warn-none = 通知已关闭 — 到期提醒会显示在看板上
reminder-notif-blocked = 到期：{ $title }（通知已关闭，因此只在这里显示）
notify-post-failed = 无法显示通知：{ $title }
hotkeys = 快捷键
hk-tab = 插入两个空格
hk-global = 全局快捷键 — 任何程序在前台时都可用
hk-quick = 在快速添加窗口中
hk-note = 在便签中
hk-quick-save = 将输入的文字保存为新便签
hk-quick-close = 关闭窗口，不保存
git-history-toggle = 自动版本历史（Git）
git-history-sub = 每次更改都会保存为本地 Git 快照 — 在下方浏览时间线。不上云，不联网。
git-history-view = 查看历史
git-history-collapse = 收起历史
git-history-empty = 暂无历史
git-history-restore-hint = 可在笔记文件夹中用 Git 恢复旧版本
update-toggle = 自动检查更新
about-version = 版本 v{ $version }
update-check = 检查更新
update-off = 自动检查更新已关闭
update-checking = 正在检查更新…
update-current = 已是最新 — v{ $version }
update-available = 有新版本 { $version }
update-notes = 更新内容：{ $notes }
update-now = 下载
update-downloading = 正在下载… { $pct }%
update-downloading-indet = 正在下载…
update-verifying = 正在校验 sha256…
update-installing = 正在安装… 重启前会自动保存便签和布局
update-failed = 更新失败：{ $reason }
update-failed-server = 更新失败：无法从更新服务器获取更新信息（{ $reason }），请检查网络连接，稍后再试
update-failed-unusable = 更新失败：收到的不是更新信息（网络登录页面就会这样）。请先登录网络，或稍后再试。
update-restart-failed = 安装后重启失败 — 旧版本继续工作；下个周期会重新检查更新
update-open-dmg = 改为打开安装包
update-notify-title = 有新版本可用
update-notify-body = Brisklet { $version } 已发布 — 可在设置中更新。
sec-advanced = 高级
sec-update = 更新
notify-pending-note = 点击通知暂时不会打开对应便签（已知限制）
notify-pending-sub = 通知由桌面的通知服务显示
notify-settings-none = 此桌面没有可打开的通知设置；到期提醒会显示在看板上。
notify-settings-none-on = 此桌面没有可打开的通知设置；通知已开启，到期提醒会以桌面通知显示。
calendar-sync-failed = 日历同步失败：{ $reason }
reminders-sync-failed = 提醒事项同步失败：{ $reason }
transfer-failed = 数据传输失败 — 详情见日志
transfer-no-chooser = 无法打开文件选择器：桌面的文件选择门户不存在或没有响应，也没有安装 zenity 或 kdialog。请安装 zenity 或 kdialog 以选择要导入的内容。
transfer-failed-on = 数据传输失败：{ $reason }。请确认它存在且你有读写权限，然后重试。
paste-oversize = 图片超过 50 MB — 已取消粘贴
paste-write-failed = 图片保存失败 — 已取消粘贴
paste-read-failed = 无法读取剪贴板中的图片 — 已取消粘贴
board-name-invalid = 列表名无效（为空、以 "." 开头、含路径字符或超过 40 个字符）
board-name-exists = 已存在同名列表
weekday-next = 下
err-banner = 文件头解析失败 · 以纯文本显示
sticky-placeholder = 输入便签内容…
sticky-too-large = 便签过大，无法在此编辑 · 仅供查看
sticky-cut = 只显示到第 { $line } 行（共 { $lines } 行）· 其余 { $size } 未显示
sticky-title-placeholder = 标题…
vault-left-out = 无法读取，未载入看板：{ $path }
text-kept = 此便签现不在笔记库中；你输入的内容已保存在 { $path }
note-file-removed = 此便签的文件已被其他程序删除；你在此输入的内容保存在 { $path }，离开便签后它将关闭
unsaved-kept-last-time = Brisklet 上次结束时未能保存的内容已保存在 { $path }
unsaved-lost-last-time = Brisklet 上次结束时，{ $title } 的内容既未能保存也未能保留
unsaved-earlier-kept = 其较早的内容保存在 { $path }
vault-held-elsewhere = 另一个 Brisklet 现在占用此笔记文件夹：在它释放之前，你输入的内容不会保存到这里，但会被保留
vault-taken-back = 另一个 Brisklet 已释放此笔记文件夹：你输入的内容重新保存到这里
vault-held-refused = 未完成：另一个 Brisklet 正在占用此笔记文件夹。请退出它，或在设置中选择其他笔记文件夹。
editor-failed-kept = “{ $title }”的编辑器出错已重开，内容已保留
editor-failed-lost = “{ $title }”的编辑器出错已重开，未保存的输入已丢失
typing-kept-nowhere = 在“{ $title }”中输入的内容现在无处保留：既无法保存，也没有文件夹能存下副本
outside-change-kept = “{ $title }”在你编辑时被其他程序修改；那个版本已保存在 { $path }
damaged-original-kept = “{ $title }”的文件头无法读取；原来的文件已保存在 { $path }
hidden-folder-linked = 文件夹 { $path } 是指向笔记库之外的链接：Brisklet 不会写入那里
sticky-unread = 正在读取笔记库…
chooser-export = 将笔记导出为 ZIP 文件
chooser-import = 选择要导入的笔记文件夹
chooser-migrate = 选择要迁移的文本或 CSV 文件
failure-os-words = { $what }（{ $os }）
vault-switch-inside = 该文件夹位于当前笔记文件夹之内
vault-switch-contains = 该文件夹包含当前笔记文件夹
vault-switch-unreadable = 无法打开该文件夹
list-create-failed = 无法创建列表
transfer-exporting = 导出到 { $path }
transfer-importing = 从 { $path } 导入
transfer-reading = 读取 { $path }
list-separator = 、
unsaved-kept-switch = 未能保存到刚离开的笔记文件夹的内容已保存在 { $path }
unsaved-lost-switch = { $title } 的内容既未能保存到刚离开的笔记文件夹，也未能保留
theme-paper = 纸白
theme-ink = 墨黑
theme-cream = 奶油
theme-sage = 灰绿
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
import-file-unreadable = 无法读取
import-file-not-text = 不是有效的文本文件
import-file-unwritable = 无法写入笔记文件夹
transfer-failed-why = 数据传输失败：{ $doing }，{ $why }。
transfer-why-inside = 压缩包不能写在笔记文件夹之内
transfer-why-overlaps = 该文件夹与笔记文件夹重叠
transfer-why-too-large = 文件大于 { $mib } 兆字节
transfer-why-not-text = 该文件不是有效的文本文件
transfer-why-unknown = 原因见日志
left-out-not-text = 不是有效的文本文件
left-out-name-not-text = 文件名编码无效
sync-not-authorized = 未获得日历访问权限
sync-no-source = 没有可用的日历来源（iCloud 或本地）
sync-store-failed = 无法使用日历存储
os-error-words = { $words }（系统错误 { $code }）
os-no-such-file = 文件或文件夹不存在
os-permission-denied = 没有权限
os-not-permitted = 不允许此操作
os-read-only = 文件系统只读
os-no-space = 磁盘空间不足
os-not-a-folder = 不是文件夹
os-is-a-folder = 是一个文件夹
os-already-exists = 文件已存在
os-name-too-long = 文件名过长
os-io-error = 输入输出错误
os-network-unreachable = 网络不可达
os-connection-refused = 连接被拒绝
vault-own-folder-is-file = 名为“.brisklet”的文件占据了 Brisklet 自己文件夹的位置
