
$p = Get-Process -Name Codex -ErrorAction SilentlyContinue | Where-Object { $_.Path -and -not ($_.Path -like "$env:USERPROFILE\.codex\zh-cn-patched*") -and (Test-Path -LiteralPath $_.Path) } | Select-Object -First 1
if ($p) { Split-Path -Parent $p.Path }
