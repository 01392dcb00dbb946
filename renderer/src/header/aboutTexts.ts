// The about dialog's texts.
export const aboutTitle = '关于 RivuzEzeded';
export const aboutSubtitle = 'Velto 是 RivuzEzeded 官方客户端，一键完成 Agent 的安装与路由配置。';
export const aboutSections = {
  what: {
    heading: 'RivuzEzeded 是什么',
    text: '为企业和专业人士打造的 Agentic LLM 统一网关：无需订阅即可使用 Claude Code、Codex 等热门 AI Agents，享受低至 1 折的 API 折扣。平台汇集 GPT、Claude、Gemini 等数百家 LLM 原厂与高质量供应商，已服务全球数千家企业与超级个体。',
  },
  guarantees: {
    heading: '核心保障',
    items: [
      '每家供应商均通过 Agent 协议 100% 兼容性检测、Cache 率检测与溯源验证',
      '单客户高达 5000 QPM、千万级 TPM 并发，毫秒级对齐原厂 TTFT',
      '99.5%+ SLA 与近 100% 的 Cache 命中率保障',
    ],
  },
  enterprise: {
    heading: '企业版',
    text: '企业采购合同、公对公转账与增值税专票（RMB / USD 双币种），专属客户经理与技术支持， 内置免费的多级预算与权限管理后台，企业用户享 95 折额外折扣。',
  },
} as const;
