
$ErrorActionPreference = 'Stop'
Stop-Process -Name Codex -ErrorAction SilentlyContinue
Start-Sleep -Seconds 1
$local = @(
  "$env:LOCALAPPDATA\Microsoft\WindowsApps\Codex.exe",
  "$env:LOCALAPPDATA\Programs\Codex\Codex.exe",
  "$env:ProgramFiles\Codex\Codex.exe"
) | Where-Object { Test-Path -LiteralPath $_ } | Select-Object -First 1
if ($local) {
  Start-Process -FilePath $local -ErrorAction Stop
  exit 0
}
$app = Get-StartApps | Where-Object { $_.AppID -like 'OpenAI.Codex_*!App' -or $_.Name -eq 'Codex' } | Select-Object -First 1
if (-not $app) {
  throw 'Codex app was not found.'
}
Start-Process -FilePath 'explorer.exe' -ArgumentList "shell:AppsFolder\$($app.AppID)" -ErrorAction Stop
