// The diagnosis result: what was checked, what was found, and the conflicting variables.
import { catalogAgent } from '../agents/catalog';
import { Dialog } from '../frame/Dialog';
import { useAppState, useFrame } from '../frame/FrameContext';
import { useParts } from '../page';
import { conflictLine } from './conflictLine';

export function DiagnosisDialog() {
  const state = useAppState();
  const frame = useFrame();
  const parts = useParts();
  const result = state.diagnosis.result;
  if (!result) return null;
  const agent = catalogAgent(result.agentId);
  const close = () => frame.dispatch({ type: 'diagnosis/resultClosed' });
  const title = result.ok ? '状态正常' : '发现异常';
  return (
    <Dialog title="状态诊断结果" onClose={close} className="agent-dialog diagnosis-dialog">
      <h2 className="dialog-title">{title}</h2>
      <p className="dialog-lead">
        {result.ok ? `${agent.name} 当前未发现问题。` : `${agent.name} 诊断发现 ${result.issues.length} 个问题。`}
      </p>
      <section className="dialog-box">
        <h3>检查项</h3>
        <ul>
          {result.checked.map((item) => (
            <li key={item}>{item}</li>
          ))}
        </ul>
      </section>
      {!result.ok && (
        <section className="dialog-box is-issue">
          <h3>诊断结果</h3>
          <ul>
            {result.issues.map((issue) => (
              <li key={issue}>{issue}</li>
            ))}
          </ul>
          {result.reported && <p>诊断信息已上报服务器。</p>}
        </section>
      )}
      {result.envConflicts.length > 0 && (
        <section className="dialog-box is-issue">
          <h3>全局环境变量</h3>
          <ul>
            {result.envConflicts.map((conflict, index) => (
              <li key={`${conflict.sourcePath}:${conflict.varName}:${index}`}>{conflictLine(conflict)}</li>
            ))}
          </ul>
        </section>
      )}
      <div className="dialog-buttons">
        <button type="button" className="button" onClick={close}>
          关闭
        </button>
        {!result.ok && (
          <button
            type="button"
            className="button is-primary"
            disabled={state.frame.busy}
            onClick={() => {
              close();
              parts.agents.connect(agent);
            }}
          >
            重新接入
          </button>
        )}
      </div>
    </Dialog>
  );
}
