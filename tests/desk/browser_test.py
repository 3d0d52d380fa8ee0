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

USER, PASSWORD = "vendedora", "pão de queijo às 8h"
VIEWER, VIEWER_PASSWORD = "auditora", "só olho, não mexo"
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


def new_browser(profile, width=1280, height=1100):
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                     "--window-size=%d,%d" % (width, height), "--user-data-dir=" + profile,
                     "--lang=pt-BR"):
        options.add_argument(argument)
    made = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    made.implicitly_wait(10)
    return made


def console_step(step, base, user, password, output):
    """One step of a rollout that tests/e2e/desk_e2e_test.cpp runs with real tills between the
    steps: the manager at the page, and the page's figures against the release database."""
    work = tempfile.mkdtemp(prefix="rz-console-")
    page = new_browser(os.path.join(work, "perfil"))

    def confirm(question):
        check(question in page.find_element(By.ID, "pergunta").text,
              "the confirmation asks %r: %s" % (question, page.find_element(By.ID, "pergunta").text))
        page.find_element(By.ID, "confirmar").click()
        # Back on the page, with the change's notice: the change is in.
        check(page.find_element(By.ID, "aviso").text != "", "the change's notice")

    def fleet_matches_database():
        shown = {row.get_attribute("data-versao"): int(row.find_element(By.CSS_SELECTOR, "td.maquinas").text)
                 for row in page.find_elements(By.CSS_SELECTOR, "#frota-versoes tbody tr[data-versao]")}
        stored = {version: int(count) for version, count in sql(
            "select cast(r.versao_depois as char), count(*) from resultados_caixas r join (select max(id) id"
            " from resultados_caixas where programa = 0 and pc_id <> '' group by pc_id) u on r.id = u.id"
            " group by r.versao_depois")}
        check(shown == stored, "machines per version: page %r, database %r" % (shown, stored))
        today = {row.get_attribute("data-versao"): int(row.find_element(By.CSS_SELECTOR, "td.hoje").text)
                 for row in page.find_elements(By.CSS_SELECTOR, "#frota-versoes tbody tr[data-versao]")}
        stored = {version: 0 for version in shown}
        stored.update({version: int(count) for version, count in sql(
            "select cast(versao_depois as char), count(distinct pc_id) from resultados_caixas where"
            " programa = 0 and resultado = 'atualizada' and quando >= curdate() group by versao_depois")})
        check(today == stored, "updated today: page %r, database %r" % (today, stored))
        failed = sum(int(cell.text) for cell in page.find_elements(By.CSS_SELECTOR, "#falhas td.relatos"))
        stored = int(sql("select count(*) from resultados_caixas where programa = 0 and resultado in"
                         " ('revertida', 'falhou', 'instalacao_falhou') and quando >= curdate() - interval 13 day")[0][0])
        check(failed == stored, "reverted and failed: page %d, database %d" % (failed, stored))
        # The fleet chart's last day is today's standing.
        last = page.find_elements(By.CSS_SELECTOR, "#frota svg g.dia")[-1]
        drawn = {band.get_attribute("data-versao"): int(band.get_attribute("data-maquinas"))
                 for band in last.find_elements(By.CSS_SELECTOR, "rect")}
        check(drawn == shown, "the fleet chart's today: %r, table %r" % (drawn, shown))

    try:
        page.get(base + "/entrar")
        page.find_element(By.ID, "usuario").send_keys(user)
        page.find_element(By.ID, "senha").send_keys(password)
        page.find_element(By.ID, "entrar").click()
        WebDriverWait(page, 10).until(lambda b: b.current_url == base + "/")
        page.get(base + "/programa/0?versao=2.5")
        if step == "suspensa":
            row = page.find_element(By.CSS_SELECTOR, "#versoes tr[data-versao='2.5']")
            check(row.get_attribute("data-situacao") == "suspensa", "2.5 shown halted")
            reason = row.find_element(By.CSS_SELECTOR, "div.motivo").text
            stored = sql("select suspensa_motivo from versoes where programa = 0 and versao = 2.5")[0][0]
            check(reason == stored and "suspensão automática" in reason, "the halt's why: %r" % reason)
            fleet_matches_database()
            page.save_screenshot(os.path.join(output, "console-suspensa.png"))
            row.find_element(By.LINK_TEXT, "Retomar…").click()
            confirm("Retomar a versão 2.5 do programa 0")
            check(page.find_element(By.ID, "aviso").text == "Versão 2.5 retomada.", "resumed notice")
            check(sql("select cancelado, suspensa from versoes where programa = 0 and versao = 2.5")
                  == [["0", "0"]], "resumed in the database")
        elif step == "cota":
            field = page.find_element(By.CSS_SELECTOR, "#conduzir input[name=cota]")
            field.clear()
            field.send_keys("10")
            page.find_element(By.ID, "cota").click()
            confirm("Mudar a cota diária de a versão 2.5 do programa 0")
            check(sql("select quantidade_dia from versoes where programa = 0 and versao = 2.5") == [["10"]],
                  "the quota in the database")
            row = page.find_element(By.CSS_SELECTOR, "#versoes tr[data-versao='2.5']")
            check(row.find_elements(By.TAG_NAME, "td")[2].text == "10 por dia", "the quota shown")
        elif step == "retirar":
            page.get(base + "/programa/0?versao=2.6")
            page.find_element(By.ID, "retirar").click()
            confirm("Retirar a versão 2.6 do programa 0")
            check(sql("select count(*) from versoes where programa = 0 and versao = 2.6") == [["0"]],
                  "2.6 withdrawn from the database")
            check(page.find_element(By.ID, "aviso").text == "Versão 2.6 retirada.", "withdrawn notice")
        elif step == "frota":
            fleet_matches_database()
            # Registrations per day of 2.5, as the chart draws them and the database counts them.
            bars = {bar.get_attribute("data-dia"): int(bar.get_attribute("data-registros"))
                    for bar in page.find_elements(By.CSS_SELECTOR, "#grafico g.dia")}
            stored = {day: int(count) for day, count in sql(
                "select date_format(data, '%Y-%m-%d'), count(*) from versoes_clientes where prog_id = 0"
                " and versao = 2.5 group by date(data)")}
            check({day: count for day, count in bars.items() if count} == stored,
                  "registrations per day: chart %r, database %r" % (bars, stored))
            check("Período: os últimos 14 dias" in page.find_element(By.ID, "corte-grafico").text,
                  "the chart says its period")
            # The whole page: versions, the chart, the steering and the fleet.
            page.set_window_size(1280, 2900)
            page.save_screenshot(os.path.join(output, "console-de-publicacao.png"))
            page.get(base + "/auditoria")
            audit = [row.get_attribute("data-acao")
                     for row in page.find_elements(By.CSS_SELECTOR, "#auditoria tbody tr")]
            stored = [action for (action,) in sql("select acao from auditoria_publicacao order by id desc")]
            check(audit == stored, "the audit page: %r, database %r" % (audit, stored))
            machine = sql("select pc_id from resultados_caixas where resultado = 'revertida' limit 1")[0][0]
            page.get(base + "/maquina/" + machine)
            shown = [cell.text for cell in page.find_elements(By.CSS_SELECTOR, "#relatos td.resultado")]
            stored = sql("select resultado from resultados_caixas where pc_id = '%s' order by quando desc, id desc" % machine)
            check(len(shown) == len(stored), "the machine's reports: %r, database %r" % (shown, stored))
            page.save_screenshot(os.path.join(output, "console-maquina.png"))
            # At 420 px nothing of the page's frame runs off the screen; wide tables scroll.
            narrow = new_browser(os.path.join(work, "estreito"), 600, 2000)
            try:
                # A window is never narrower than 500 px: the screen of a phone, emulated.
                narrow.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                       {"width": 420, "height": 2000, "deviceScaleFactor": 1,
                                        "mobile": False})
                narrow.get(base + "/entrar")
                for cookie in page.get_cookies():
                    narrow.add_cookie({"name": cookie["name"], "value": cookie["value"]})
                narrow.get(base + "/programa/0?versao=2.5")
                width = narrow.execute_script("return document.documentElement.scrollWidth")
                widest = narrow.execute_script(
                    "let w = null; for (const e of document.querySelectorAll('body *')) {"
                    " const r = e.getBoundingClientRect(); if (r.right > 420 && !e.closest('.rolagem'))"
                    " { w = e.tagName + '#' + e.id + '.' + e.className + ' ' + r.right; } } return w;")
                check(width <= 420, "the page at 420 px is %d px wide (%s)" % (width, widest))
                narrow.save_screenshot(os.path.join(output, "console-420px.png"))
            finally:
                narrow.quit()
        else:
            check(False, "no such step: " + step)
    finally:
        page.quit()


if len(sys.argv) > 1 and sys.argv[1] == "console":
    if not os.path.exists("/usr/bin/chromedriver"):
        print("no chromium-driver")
        sys.exit(77)
    step, base, user, password, output = sys.argv[2:7]
    os.makedirs(output, exist_ok=True)
    console_step(step, base, user, password, output)
    sys.exit(1 if failures else 0)

desk, port, output = sys.argv[1], int(sys.argv[2]), sys.argv[3]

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

    # A viewer (a user without the operator's role) looks and changes nothing, whatever it sends.
    subprocess.run([desk, "password", VIEWER], input=VIEWER_PASSWORD + "\n" + VIEWER_PASSWORD + "\n",
                   text=True, env=environment, check=True, capture_output=True)
    viewer = urllib.request.build_opener(urllib.request.HTTPCookieProcessor())
    viewer.open(base + "/entrar", urllib.parse.urlencode(
        {"usuario": VIEWER, "senha": VIEWER_PASSWORD}).encode())
    looked = viewer.open(base + "/programa/0").read().decode()
    check("(leitura)" in looked and "acao=cancelar" not in looked and "acao=suspender" not in looked
          and 'id="conduzir"' not in looked, "a viewer is offered no change")
    viewer_token = re.search(r'name="csrf" value="([^"]+)"', looked).group(1)
    for request in (urllib.request.Request(base + "/confirmar?acao=cancelar&programa=0&versao=2.5"),
                    urllib.request.Request(base + "/acao", method="POST", data=urllib.parse.urlencode(
                        {"acao": "suspender", "programa": "0", "versao": "2.5", "motivo": "x",
                         "csrf": viewer_token}).encode())):
        try:
            viewer.open(request)
            check(False, "a viewer's change was taken: " + request.full_url)
        except urllib.error.HTTPError as error:
            check(error.code == 403, "a viewer's change: %d" % error.code)
    check(sql("select cancelado, suspensa from versoes where programa = 0 and versao = 2.5")
          == [["0", "0"]], "2.5 untouched by the viewer")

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
                     [USER, "página (127.0.0.1)", "entrada"],
                     [VIEWER, "página (127.0.0.1)", "entrada"]], "the logins audited: %r" % logins)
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
