#!/usr/bin/env python3
"""The release desk's page in a real browser: Debian's chromium, headless, driven through
chromium-driver by Selenium, against the page that `rizuviva_release serve` draws from the test
services' MariaDB.

  browser_test.py DESK PORT OUTPUT_FOLDER

A user logs in (after a wrong password), reads the chart's figures for a version with a daily
quota, cancels the version through its confirmation step, and the page is photographed into
OUTPUT_FOLDER/pagina.png. Around it: the session cookie's flags, a forged request without the
form's token, the audit row, and a server log without the password. Exit 77 (skipped) without
the test services.
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import urllib.error
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

desk, port, output = sys.argv[1], int(sys.argv[2]), sys.argv[3]
USER, PASSWORD = "vendedora", "pão de queijo às 8h"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FALHOU: " + what, file=sys.stderr)


def sql(statement):
    """Runs statements on the release database; the rows of the last one, tab-separated."""
    done = subprocess.run(
        ["mariadb", "--no-defaults", "-h", os.environ["RIZUVIVA_TEST_MARIADB_HOST"],
         "-P", os.environ["RIZUVIVA_TEST_MARIADB_PORT"], "-u", os.environ["RIZUVIVA_TEST_MARIADB_USER"],
         "-N", "-B", os.environ["RIZUVIVA_TEST_MARIADB_DATABASE"], "-e", statement],
        env={**os.environ, "MYSQL_PWD": os.environ["RIZUVIVA_TEST_MARIADB_PASSWORD"]},
        check=True, capture_output=True, text=True)
    return [line.split("\t") for line in done.stdout.splitlines()]


if not os.environ.get("RIZUVIVA_TEST_MARIADB_PORT"):
    print("no test services: run through tools/test.sh (tools/services.sh)")
    sys.exit(77)

os.makedirs(output, exist_ok=True)
work = tempfile.mkdtemp(prefix="rz-desk-browser-")
settings = os.path.join(work, "rizuviva_release.ini")
environment = {
    **os.environ,
    "RIZUVIVA_RELEASE_CONFIG": settings,
    "RIZUVIVA_RELEASE_DB_SERVER": "127.0.0.1:" + os.environ["RIZUVIVA_TEST_MARIADB_PORT"],
    "RIZUVIVA_RELEASE_DB_NAME": os.environ["RIZUVIVA_TEST_MARIADB_DATABASE"],
    "RIZUVIVA_RELEASE_DB_USER": os.environ["RIZUVIVA_TEST_MARIADB_USER"],
    "RIZUVIVA_RELEASE_DB_PASSWORD": os.environ["RIZUVIVA_TEST_MARIADB_PASSWORD"],
    "RIZUVIVA_SERVE_PORT": str(port),
}
subprocess.run([desk, "password", USER], input=PASSWORD + "\n" + PASSWORD + "\n", text=True,
               env=environment, check=True, capture_output=True)
subprocess.run([desk, "role", USER, "operador"], env=environment, check=True, capture_output=True)

# A rollout under way: 2.5 with a daily quota of 5; one machine two days ago, seven yesterday
# (over the quota: machines whose clock showed another day), three today.
sql("delete from versoes where programa = 0; delete from versoes_clientes where prog_id = 0;"
    "delete from auditoria_publicacao;"
    "insert into versoes (programa, versao, cancelado, data_release, quantidade_dia) values"
    " (0, 2.4, false, NULL, 0), (0, 2.5, false, NOW() - INTERVAL 2 DAY, 5);"
    "insert into versoes_clientes (pc_id, prog_id, versao, data) select"
    " concat('MAQUINA', seq), 0, 2.5, case when seq = 1 then NOW() - INTERVAL 2 DAY"
    " when seq <= 8 then NOW() - INTERVAL 1 DAY else NOW() end from seq_1_to_11;")
days = sql("select date_format(curdate() - interval 2 day, '%Y-%m-%d'),"
           " date_format(curdate() - interval 1 day, '%Y-%m-%d'), date_format(curdate(), '%Y-%m-%d')")[0]

log_path = os.path.join(output, "serve.log")
log = open(log_path, "w")
server = subprocess.Popen([desk, "serve"], env=environment, stdout=subprocess.PIPE, stderr=log,
                          text=True)
first_line = server.stdout.readline()
base = "http://127.0.0.1:%d" % port
check(first_line.strip() == "página em %s/" % base, "the page's first line: " + first_line)

options = webdriver.ChromeOptions()
for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                 "--window-size=1280,1100", "--user-data-dir=" + os.path.join(work, "perfil"),
                 "--lang=pt-BR"):
    options.add_argument(argument)
browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
# A click that submits a form may return before the next page is there: elements are waited for,
# and so is the address a submission leads to.
browser.implicitly_wait(10)


def arrive(url):
    try:
        WebDriverWait(browser, 10).until(lambda b: b.current_url == url)
    except Exception:
        pass
    return browser.current_url == url


try:
    # Without a session every page leads to the login.
    browser.get(base + "/programa/0")
    check(browser.current_url == base + "/entrar", "redirected to the login: " + browser.current_url)
    browser.find_element(By.ID, "usuario").send_keys(USER)
    browser.find_element(By.ID, "senha").send_keys("senha errada")
    browser.find_element(By.ID, "entrar").click()
    check("Usuário ou senha incorretos." in browser.find_element(By.ID, "erro").text,
          "a wrong password is refused")
    browser.find_element(By.ID, "usuario").send_keys(USER)
    browser.find_element(By.ID, "senha").send_keys(PASSWORD)
    browser.find_element(By.ID, "entrar").click()
    check(arrive(base + "/"), "logged in: " + browser.current_url)
    cookies = {cookie["name"]: cookie for cookie in browser.get_cookies()}
    session = cookies.get("rz_sessao", {})
    check(session.get("httpOnly") is True and session.get("sameSite") == "Strict",
          "the session cookie is HttpOnly and SameSite=Strict: %r" % session)

    browser.find_element(By.LINK_TEXT, "Programa 0 · Estavel").click()
    # The chart of the newest version: its bars' figures and the quota line.
    bars = browser.find_elements(By.CSS_SELECTOR, "#grafico g.dia")
    figures = {bar.get_attribute("data-dia"): int(bar.get_attribute("data-registros")) for bar in bars}
    shown = [bar.find_element(By.CSS_SELECTOR, "text.valor").text for bar in bars]
    check(figures == {days[0]: 1, days[1]: 7, days[2]: 3}, "the chart's figures: %r" % figures)
    check(shown == ["1", "7", "3"], "the figures written on the bars: %r" % shown)
    over = [bar.get_attribute("data-dia") for bar in bars if "acima" in bar.get_attribute("class")]
    check(over == [days[1]], "the day over the quota is marked: %r" % over)
    check(browser.find_element(By.CSS_SELECTOR, "#grafico g.cota").get_attribute("data-cota") == "5",
          "the quota line")
    row = browser.find_element(By.CSS_SELECTOR, "#versoes tr[data-versao='2.5']")
    check(row.find_elements(By.TAG_NAME, "td")[5].text == "3", "registered today in the table")
    check(len(browser.find_elements(By.CSS_SELECTOR, "#maquinas tbody tr")) == 11, "the machines")
    browser.save_screenshot(os.path.join(output, "pagina.png"))

    # A forged request: the session's cookie without the form's token changes nothing.
    token = browser.find_element(By.CSS_SELECTOR, "header input[name=csrf]").get_attribute("value")
    forged = urllib.request.Request(
        base + "/acao", method="POST",
        data=urllib.parse.urlencode({"acao": "cancelar", "programa": "0", "versao": "2.4"}).encode(),
        headers={"Cookie": "rz_sessao=" + session.get("value", "")})
    try:
        urllib.request.urlopen(forged)
        check(False, "a request without the form token was taken")
    except urllib.error.HTTPError as error:
        check(error.code == 403, "a request without the form token: %d" % error.code)
    foreign = urllib.request.Request(
        base + "/acao", method="POST",
        data=urllib.parse.urlencode({"acao": "cancelar", "programa": "0", "versao": "2.4",
                                     "csrf": token}).encode(),
        headers={"Cookie": "rz_sessao=" + session.get("value", ""),
                 "Origin": "http://outro.exemplo"})
    try:
        urllib.request.urlopen(foreign)
        check(False, "a request from another origin was taken")
    except urllib.error.HTTPError as error:
        check(error.code == 403, "a request from another origin: %d" % error.code)
    check(sql("select cancelado from versoes where programa = 0 and versao = 2.4") == [["0"]],
          "2.4 untouched by forged requests")

    # Cancelling 2.5 through its confirmation step.
    row.find_element(By.LINK_TEXT, "Cancelar…").click()
    check("Cancelar a versão 2.5 do programa 0" in browser.find_element(By.ID, "pergunta").text,
          "the confirmation asks")
    check(sql("select cancelado from versoes where programa = 0 and versao = 2.5") == [["0"]],
          "nothing cancelled before the confirmation")
    browser.find_element(By.ID, "confirmar").click()
    check(arrive(base + "/programa/0"), "back on the page: " + browser.current_url)
    check(browser.find_element(By.ID, "aviso").text == "Versão 2.5 cancelada.", "the notice")
    row = browser.find_element(By.CSS_SELECTOR, "#versoes tr[data-versao='2.5']")
    check(row.find_element(By.CSS_SELECTOR, "td.situacao").text == "cancelada", "shown cancelled")
    check(sql("select cancelado from versoes where programa = 0 and versao = 2.5") == [["1"]],
          "cancelled in the release database")
    audit = sql("select quem, origem, acao, programa, versao from auditoria_publicacao"
                " where acao = 'cancelar'")
    check(audit == [[USER, "página (127.0.0.1)", "cancelar", "0", "2.5"]], "the audit: %r" % audit)
    logins = sql("select quem, origem, acao from auditoria_publicacao"
                 " where acao like 'entrada%' order by id")
    check(logins == [[USER, "página (127.0.0.1)", "entrada recusada"],
                     [USER, "página (127.0.0.1)", "entrada"]], "the logins audited: %r" % logins)
    browser.save_screenshot(os.path.join(output, "pagina-cancelada.png"))
finally:
    browser.quit()
    server.send_signal(signal.SIGTERM)
    check(server.wait(timeout=30) == 0, "the page stops on SIGTERM")
    log.close()

with open(os.path.join(output, "pagina.png"), "rb") as shot:
    check(shot.read(8) == b"\x89PNG\r\n\x1a\n", "the screenshot is a PNG")
served = open(log_path, encoding="utf-8", errors="replace").read()
check(PASSWORD not in served and "senha errada" not in served, "no password in the page's log")
check(re.search(r"POST /entrar 401", served) is not None, "the log has the refused login")
stored = open(settings, encoding="utf-8").read()
check(PASSWORD not in stored, "no password in the settings")

if failures:
    sys.exit(1)
print("ok: page, chart, cancellation and screenshot in " + output)
