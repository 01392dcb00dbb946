import type { EnvConflict } from '../agents/records';

// Where a conflicting variable was set, in the user's words.
export function conflictSource(sourcePath: string): string {
  if (sourcePath.includes('HKEY_CURRENT_USER')) return '用户环境变量';
  if (sourcePath.includes('HKEY_LOCAL_MACHINE')) return '系统环境变量';
  return sourcePath;
}

// The value is already masked by the core.
export function conflictLine(conflict: EnvConflict): string {
  return `${conflict.varName} = ${conflict.varValue}（${conflictSource(conflict.sourcePath)}）`;
}
