// Texts of the update road.
export const updateTexts = {
  installedTitle: '更新已安装',
  installedLead: '请退出并重新打开应用，让新版 Velto 生效。',
  installedNotes: '更新已完成，退出后重新打开应用即可进入最新版。',
  later: '稍后再说',
  install: '立即更新',
  installing: '更新中...',
  restart: '退出并完成更新',
  checkTimeout: '检查更新超时',
  downloadTimeout: '下载更新超时',
  upToDate: '当前已是最新版本',
  installedToast: '更新已安装，重启应用后生效',
  failedToast: (reason: string) => `更新失败：${reason}`,
  restartFailed: '请手动退出并重新打开应用',
} as const;

export const CHECK_LIMIT_MS = 12000;
export const INSTALL_LIMIT_MS = 600000;
