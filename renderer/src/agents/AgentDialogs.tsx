// The agent flows' dialogs. Placeholder until the agent list is built.
export function AgentDialogs() {
  return null;
}
