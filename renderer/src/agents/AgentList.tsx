// The agent rows and the trust strip. Placeholder until the agent list is built.
export function AgentList() {
  return <div className="agent-list" />;
}
